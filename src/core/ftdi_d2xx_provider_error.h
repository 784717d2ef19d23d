#pragma once
// A failed D2XX call: code 902, naming the function and the status it returned.
#include <cstdint>
#include <string>

#include "core/error.h"

class FtdiD2xxProviderError : public Error {
public:
    // function: the export's name, always a literal of ours ("FT_Open").
    FtdiD2xxProviderError(const char* function, uint32_t status);
    // The same failure told by its reason, a sentence the caller translated.
    FtdiD2xxProviderError(const char* function, uint32_t status, const std::string& reason);

    const char* function() const noexcept { return function_; }
    uint32_t status() const noexcept { return status_; }

private:
    const char* function_;
    uint32_t status_;
};

constexpr int ftdi_d2xx_error_code = 902;
