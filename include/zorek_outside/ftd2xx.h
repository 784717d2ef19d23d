/*
 * ftd2xx.h - the subset of FTDI's D2XX interface (libftd2xx.so) that the
 * driver resolves, with FTDI's published signatures: 32-bit integers (DWORD,
 * ULONG), 16- and 8-bit arguments (USHORT, UCHAR) and an opaque handle, so
 * FTDI's own library can take the place of ours.
 */
#ifndef ZOREK_OUTSIDE_FTD2XX_H
#define ZOREK_OUTSIDE_FTD2XX_H

#include <stdint.h>

#if defined(__GNUC__)
#define ZK_D2XX_API __attribute__((visibility("default")))
#else
#define ZK_D2XX_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef void* FT_HANDLE;
typedef uint32_t FT_STATUS;

/* Status values. */
#define FT_OK 0
#define FT_INVALID_HANDLE 1
#define FT_DEVICE_NOT_FOUND 2
#define FT_DEVICE_NOT_OPENED 3 /* also: the device is already open */
#define FT_IO_ERROR 4
#define FT_INSUFFICIENT_RESOURCES 5
#define FT_INVALID_PARAMETER 6
#define FT_INVALID_BAUD_RATE 7
#define FT_OTHER_ERROR 18

/* Device types (Type of a list entry). */
#define FT_DEVICE_UNKNOWN 3
#define FT_DEVICE_232R 5
#define FT_DEVICE_2232H 6

/* Flags of a list entry. */
#define FT_FLAGS_OPENED 1

/* FT_SetFlowControl. */
#define FT_FLOW_NONE 0x0000
#define FT_FLOW_RTS_CTS 0x0100
#define FT_FLOW_DTR_DSR 0x0200
#define FT_FLOW_XON_XOFF 0x0400

/* FT_Purge. */
#define FT_PURGE_RX 1
#define FT_PURGE_TX 2

/* FT_SetBitMode modes. */
#define FT_BITMODE_RESET 0x00
#define FT_BITMODE_ASYNC_BITBANG 0x01
#define FT_BITMODE_MPSSE 0x02
#define FT_BITMODE_SYNC_BITBANG 0x04
#define FT_BITMODE_MCU_HOST 0x08
#define FT_BITMODE_FAST_SERIAL 0x10
#define FT_BITMODE_CBUS_BITBANG 0x20
#define FT_BITMODE_SYNC_FIFO 0x40

/* One interface as FT_GetDeviceInfoList reports it. */
typedef struct _ft_device_list_info_node {
    uint32_t Flags;         /* bit 0: open in some process */
    uint32_t Type;          /* FT_DEVICE_... */
    uint32_t ID;            /* vendor id << 16 | product id */
    uint32_t LocId;         /* location */
    char SerialNumber[16];  /* zero-terminated */
    char Description[64];   /* zero-terminated */
    FT_HANDLE ftHandle;     /* the handle when open in this process, else null */
} FT_DEVICE_LIST_INFO_NODE;

ZK_D2XX_API FT_STATUS FT_SetVIDPID(uint32_t dwVID, uint32_t dwPID);
ZK_D2XX_API FT_STATUS FT_CreateDeviceInfoList(uint32_t* lpdwNumDevs);
/* *lpdwNumDevs: in, the capacity of pDest in entries; out, the entries written. */
ZK_D2XX_API FT_STATUS FT_GetDeviceInfoList(FT_DEVICE_LIST_INFO_NODE* pDest, uint32_t* lpdwNumDevs);
/* lpSerialNumber: 16 bytes, lpDescription: 64 bytes. */
ZK_D2XX_API FT_STATUS FT_GetDeviceInfoDetail(uint32_t dwIndex, uint32_t* lpdwFlags, uint32_t* lpdwType,
                                             uint32_t* lpdwID, uint32_t* lpdwLocId, void* lpSerialNumber,
                                             void* lpDescription, FT_HANDLE* pftHandle);
ZK_D2XX_API FT_STATUS FT_SetTimeouts(FT_HANDLE ftHandle, uint32_t ReadTimeout, uint32_t WriteTimeout);
ZK_D2XX_API FT_STATUS FT_Open(int deviceNumber, FT_HANDLE* pHandle);
ZK_D2XX_API FT_STATUS FT_Close(FT_HANDLE ftHandle);
ZK_D2XX_API FT_STATUS FT_Read(FT_HANDLE ftHandle, void* lpBuffer, uint32_t dwBytesToRead,
                              uint32_t* lpBytesReturned);
ZK_D2XX_API FT_STATUS FT_Write(FT_HANDLE ftHandle, void* lpBuffer, uint32_t dwBytesToWrite,
                               uint32_t* lpBytesWritten);
ZK_D2XX_API FT_STATUS FT_GetQueueStatus(FT_HANDLE ftHandle, uint32_t* dwRxBytes);
ZK_D2XX_API FT_STATUS FT_GetLibraryVersion(uint32_t* lpdwVersion);
ZK_D2XX_API FT_STATUS FT_SetBaudRate(FT_HANDLE ftHandle, uint32_t BaudRate);
ZK_D2XX_API FT_STATUS FT_Purge(FT_HANDLE ftHandle, uint32_t Mask);
ZK_D2XX_API FT_STATUS FT_ResetDevice(FT_HANDLE ftHandle);
ZK_D2XX_API FT_STATUS FT_GetStatus(FT_HANDLE ftHandle, uint32_t* dwRxBytes, uint32_t* dwTxBytes,
                                   uint32_t* dwEventDWord);
ZK_D2XX_API FT_STATUS FT_SetFlowControl(FT_HANDLE ftHandle, uint16_t FlowControl, uint8_t XonChar,
                                        uint8_t XoffChar);
ZK_D2XX_API FT_STATUS FT_SetBitMode(FT_HANDLE ftHandle, uint8_t ucMask, uint8_t ucEnable);

#ifdef __cplusplus
}
#endif

#endif /* ZOREK_OUTSIDE_FTD2XX_H */
