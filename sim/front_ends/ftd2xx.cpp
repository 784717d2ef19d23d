// libftd2xx.so: D2XX over the virtual modules. FTDI's own library can take its place.
// Test variants leave out one export with ZK_SIM_WITHOUT_<name>.
#include "front_end.h"
#include "zorek_outside/ftd2xx.h"

using namespace sim;

extern "C" {

#ifndef ZK_SIM_WITHOUT_FT_SetVIDPID
// This export exists only when the variant does not define ZK_SIM_WITHOUT_FT_SetVIDPID, so a test
// build can run with it absent.
FT_STATUS FT_SetVIDPID(uint32_t dwVID, uint32_t dwPID) { return d2xx::set_vid_pid(dwVID, dwPID); }
#endif

// Each export here forwards its arguments unchanged to sim::d2xx and returns that status; the
// wrappers hold no state of their own.
FT_STATUS FT_CreateDeviceInfoList(uint32_t* lpdwNumDevs) { return d2xx::create_device_info_list(lpdwNumDevs); }

FT_STATUS FT_GetDeviceInfoList(FT_DEVICE_LIST_INFO_NODE* pDest, uint32_t* lpdwNumDevs) {
    return d2xx::get_device_info_list(pDest, lpdwNumDevs);
}

// All seven output pointers are passed through as given; any checks on them are left to
// d2xx::get_device_info_detail.
FT_STATUS FT_GetDeviceInfoDetail(uint32_t dwIndex, uint32_t* lpdwFlags, uint32_t* lpdwType, uint32_t* lpdwID,
                                 uint32_t* lpdwLocId, void* lpSerialNumber, void* lpDescription,
                                 FT_HANDLE* pftHandle) {
    return d2xx::get_device_info_detail(dwIndex, lpdwFlags, lpdwType, lpdwID, lpdwLocId, lpSerialNumber,
                                        lpDescription, pftHandle);
}

FT_STATUS FT_SetTimeouts(FT_HANDLE ftHandle, uint32_t ReadTimeout, uint32_t WriteTimeout) {
    return d2xx::set_timeouts(ftHandle, ReadTimeout, WriteTimeout);
}

// deviceNumber stays an int, as in the C signature; the index check is up to d2xx::open.
FT_STATUS FT_Open(int deviceNumber, FT_HANDLE* pHandle) { return d2xx::open(deviceNumber, pHandle); }

FT_STATUS FT_Close(FT_HANDLE ftHandle) { return d2xx::close(ftHandle); }

FT_STATUS FT_Read(FT_HANDLE ftHandle, void* lpBuffer, uint32_t dwBytesToRead, uint32_t* lpBytesReturned) {
    return d2xx::read(ftHandle, lpBuffer, dwBytesToRead, lpBytesReturned);
}

// The C signature takes a non-const buffer, which converts implicitly to the const void* of
// d2xx::write.
FT_STATUS FT_Write(FT_HANDLE ftHandle, void* lpBuffer, uint32_t dwBytesToWrite, uint32_t* lpBytesWritten) {
    return d2xx::write(ftHandle, lpBuffer, dwBytesToWrite, lpBytesWritten);
}

// Only the receive queue count is asked for; the transmit and event counts come from FT_GetStatus.
FT_STATUS FT_GetQueueStatus(FT_HANDLE ftHandle, uint32_t* dwRxBytes) {
    return d2xx::get_queue_status(ftHandle, dwRxBytes);
}

FT_STATUS FT_GetLibraryVersion(uint32_t* lpdwVersion) { return d2xx::get_library_version(lpdwVersion); }

FT_STATUS FT_SetBaudRate(FT_HANDLE ftHandle, uint32_t BaudRate) { return d2xx::set_baud_rate(ftHandle, BaudRate); }

#ifndef ZK_SIM_WITHOUT_FT_Purge
// Guarded like FT_SetVIDPID, so a variant built with ZK_SIM_WITHOUT_FT_Purge lacks this export.
FT_STATUS FT_Purge(FT_HANDLE ftHandle, uint32_t Mask) { return d2xx::purge(ftHandle, Mask); }
#endif

FT_STATUS FT_ResetDevice(FT_HANDLE ftHandle) { return d2xx::reset_device(ftHandle); }

FT_STATUS FT_GetStatus(FT_HANDLE ftHandle, uint32_t* dwRxBytes, uint32_t* dwTxBytes, uint32_t* dwEventDWord) {
    return d2xx::get_status(ftHandle, dwRxBytes, dwTxBytes, dwEventDWord);
}

FT_STATUS FT_SetFlowControl(FT_HANDLE ftHandle, uint16_t FlowControl, uint8_t XonChar, uint8_t XoffChar) {
    return d2xx::set_flow_control(ftHandle, FlowControl, XonChar, XoffChar);
}

FT_STATUS FT_SetBitMode(FT_HANDLE ftHandle, uint8_t ucMask, uint8_t ucEnable) {
    return d2xx::set_bit_mode(ftHandle, ucMask, ucEnable);
}

} // extern "C"
