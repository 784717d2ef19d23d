/*
 * Wraps the run-time loaded D2XX library as function-pointer members. Each pointer is typed from
 * the declaration in the D2XX header, so a call through it is checked like a direct call; each
 * starts null until bind_functions sets it.
 */
#pragma once
// FTDI's D2XX library, loaded at run time.
#include "core/shared_library.h"
#include "zorek_outside/ftd2xx.h"

class Ftd2xx : public SharedLibrary {
public:
    Ftd2xx();
    // Calls release before the base destructor runs, while this class's pointer members still
    // exist.
    ~Ftd2xx() override;

    // In resolution order; FT_SetVIDPID may be missing (the system never calls it).
    decltype(&::FT_SetVIDPID) FT_SetVIDPID = nullptr;
    decltype(&::FT_CreateDeviceInfoList) FT_CreateDeviceInfoList = nullptr;
    decltype(&::FT_GetDeviceInfoList) FT_GetDeviceInfoList = nullptr;
    decltype(&::FT_GetDeviceInfoDetail) FT_GetDeviceInfoDetail = nullptr;
    decltype(&::FT_SetTimeouts) FT_SetTimeouts = nullptr;
    decltype(&::FT_Open) FT_Open = nullptr;
    decltype(&::FT_Close) FT_Close = nullptr;
    decltype(&::FT_Read) FT_Read = nullptr;
    decltype(&::FT_Write) FT_Write = nullptr;
    decltype(&::FT_GetQueueStatus) FT_GetQueueStatus = nullptr;
    decltype(&::FT_GetLibraryVersion) FT_GetLibraryVersion = nullptr;
    decltype(&::FT_SetBaudRate) FT_SetBaudRate = nullptr;
    decltype(&::FT_Purge) FT_Purge = nullptr;
    decltype(&::FT_ResetDevice) FT_ResetDevice = nullptr;
    decltype(&::FT_GetStatus) FT_GetStatus = nullptr;
    decltype(&::FT_SetFlowControl) FT_SetFlowControl = nullptr;
    decltype(&::FT_SetBitMode) FT_SetBitMode = nullptr;

protected:
    // SharedLibrary's binding hook; the order of its BIND calls is the resolution order of the
    // members above.
    void bind_functions(FunctionBinder& bind) override;
};
