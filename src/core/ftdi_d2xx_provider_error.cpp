/*
 * Builds D2XX failures as Error 902, either from a translated template naming function and status
 * or from the caller's reason passed through "%s".
 */
#include "core/ftdi_d2xx_provider_error.h"

#include "core/translations.h"

FtdiD2xxProviderError::FtdiD2xxProviderError(const char* function, uint32_t status)
    : Error(ftdi_d2xx_error_code, translate_message("FTDI D2XX error func:%s ft_status:%u"), function, status),
      function_(function),
      status_(status) {}

FtdiD2xxProviderError::FtdiD2xxProviderError(const char* function, uint32_t status, const std::string& reason)
    : Error(ftdi_d2xx_error_code, "%s", reason.c_str()), function_(function), status_(status) {}
