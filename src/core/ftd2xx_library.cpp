/*
 * Resolves each D2XX export into the Ftd2xx member of the same name.
 */
#include "core/ftd2xx_library.h"

// Stringises the name, so the symbol looked up always matches the member being set; extra
// arguments such as Need::optional pass through.
#define BIND(function, ...) bind(function, #function __VA_OPT__(, ) __VA_ARGS__)

Ftd2xx::Ftd2xx() : SharedLibrary("ftd2xx") {}

Ftd2xx::~Ftd2xx() { release(); }

void Ftd2xx::bind_functions(FunctionBinder& bind) {
    BIND(FT_SetVIDPID, FunctionBinder::Need::optional);
    BIND(FT_CreateDeviceInfoList);
    BIND(FT_GetDeviceInfoList);
    BIND(FT_GetDeviceInfoDetail);
    BIND(FT_SetTimeouts);
    BIND(FT_Open);
    BIND(FT_Close);
    BIND(FT_Read);
    BIND(FT_Write);
    BIND(FT_GetQueueStatus);
    BIND(FT_GetLibraryVersion);
    BIND(FT_SetBaudRate);
    BIND(FT_Purge);
    BIND(FT_ResetDevice);
    BIND(FT_GetStatus);
    BIND(FT_SetFlowControl);
    BIND(FT_SetBitMode);
}
