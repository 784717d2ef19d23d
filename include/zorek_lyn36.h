/*
 * zorek_lyn36.h - C interface of the ZOREK LYN36 data-acquisition driver.
 *
 * Every function returns 0 on success. A failing function returns its call
 * number times 1000 plus an error code; Zk_Get_ErrorMessage turns such a
 * number back into the function's name and the error's text.
 *
 * Texts handed out are zero-terminated and written into caller buffers of at
 * least ZK_TEXT_SIZE bytes: every text output writes at most 99 bytes plus a
 * zero.
 */
#ifndef ZOREK_LYN36_H
#define ZOREK_LYN36_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define ZK_API __attribute__((visibility("default")))
#else
#define ZK_API
#endif

/* Samples, port, analog-output and counter values, callback ids, frame counts. */
typedef uint32_t zk_u32;

/* Size of every text buffer the caller passes: at most 99 bytes plus a zero. */
#define ZK_TEXT_SIZE 100

/*
 * Buffered acquisition hands blocks of frames (one sample per configured
 * channel, in channel-list order) to this callback on the device's
 * data-request thread. id is the device handle; samples is valid only during
 * the call. After a buffer overflow the calls carry 0 frames. The callback
 * must not stop the acquisition or the data request of its own device, nor
 * close it.
 */
typedef void (*AcquisitionCallback)(zk_u32 id, void* user, zk_u32* samples, zk_u32 frames);

/* ---- Library and configuration ------------------------------------------ */

/* Rereads the configuration and opens the device that owns the alias name;
 * *handle receives the device handle. */
ZK_API int Zk_Init_Driver(unsigned int* handle, const char* name);
/* Closes the device; the handle stays valid for a later Zk_Init_Driver. */
ZK_API int Zk_Close_Driver(unsigned int handle);
/* Rereads the configuration; *count receives the number of configured aliases. */
ZK_API int Zk_Get_Number_Of_Devices(unsigned int* count);
/* Alias at position index (0 .. count - 1), UTF-8, into a ZK_TEXT_SIZE buffer. */
ZK_API int Zk_Get_DeviceName(char* name, int index);
/* Number of device types the library can drive. */
ZK_API int Zk_Get_Number_Of_Types(int* count);
/* Type name at position index, UTF-8, into a ZK_TEXT_SIZE buffer. */
ZK_API int Zk_Get_DeviceType(char* name, unsigned int index);
/* Information about a configured alias: what 1 type name (text), 2 state
 * (number: 0 not connected, 1 available, 2 occupied, 3 unknown device,
 * 4 no such alias), 4 serial number (text). *type: 1 number, 2 text. */
ZK_API int Zk_Get_Info_DeviceName(const char* name, int what, double* number, char* text, int* type);
/* Information item what of a device type (capabilities and labels). */
ZK_API int Zk_Get_Info_DeviceType(const char* type_name, int what, double* number, char* text, int* type);
/* *library_version: this library (310 = 3.10); *driver_version: the access
 * library chosen by select (0 OX9162, 1 D2XX, 2 OX952). */
ZK_API int Zk_Driver_Version(int* library_version, int* driver_version, unsigned int select);
/*
 * Decodes a code returned by a failing function.
 * function: the name of the function whose call number is code / 1000, or "N/A".
 * message:  the text of error code % 1000 (the last recorded error's text when
 *           its code matches), or "N/A".
 * Both texts are Windows-1250; either buffer may be null. Always returns 0.
 */
ZK_API int Zk_Get_ErrorMessage(unsigned int code, char* function, char* message);
/* Starts the administration program. */
ZK_API int Zk_Visual_Administrate(void);
/* Shows the modal parameters dialog of an open device. */
ZK_API int Zk_Visual_Parameters(unsigned int handle);
/* Writes a short text naming this library's version; the argument is ignored. */
ZK_API int Zk_Test(int unused, char* text);

/* ---- Parameters ---------------------------------------------------------- */

/* Reads parameter id of an open device (ids from 350: library-wide, any
 * handle). *type: bit 1 a number, bit 2 a text (UTF-8, ZK_TEXT_SIZE). */
ZK_API int Zk_Get_Parameters(unsigned int handle, unsigned int id, double* number, char* text, int* type);
/* Sets parameter id; save non-zero also stores it for the alias in use. */
ZK_API int Zk_Set_Parameters(unsigned int handle, unsigned int id, double number, const char* text, int type,
                             int save);

/* ---- Digital ports, analog outputs, single readings ---------------------- */

ZK_API int Zk_Get_DI(unsigned int handle, unsigned int port, zk_u32* values, unsigned int count);
ZK_API int Zk_Set_DO(unsigned int handle, unsigned int port, const zk_u32* values, unsigned int count);
ZK_API int Zk_Set_AO(unsigned int handle, unsigned int channel, const zk_u32* values, unsigned int count);
/* One reading of every configured channel (mode 1 channel list). */
ZK_API int Zk_Get_SingleAcquisition(unsigned int handle, zk_u32* values, unsigned int count);

/* ---- Buffered acquisition ------------------------------------------------ */

/* Sets channel-list entry index: param0 the channel code (0-255 analog inputs,
 * 256-511 counters, 512-767 input ports, 768 a value of the card), param1 its
 * setting; count the number of channels of the list. */
ZK_API int Zk_Config_Acquisition(unsigned int handle, unsigned int param0, unsigned int param1, unsigned int index,
                                 int count);
/* Sampling rate: give *frequency (Hz) or *period (s); both come back as the
 * device sets them. */
ZK_API int Zk_Config_Timing_Acquisition(unsigned int handle, double* frequency, double* period);
/* mode 1: hardware only; 2: timed acquisition into the buffer. */
ZK_API int Zk_Start_Acquisition(unsigned int handle, unsigned int mode);
/* Stops the acquisition and the data request, frees the buffer and clears the
 * channel list and the sampling frequency. */
ZK_API int Zk_Stop_Acquisition(unsigned int handle);
/* *count receives the number of buffered samples. */
ZK_API int Zk_Get_Buffer_Status(unsigned int handle, int* count);
/* Moves up to count samples out of the buffer; *received gets how many. */
ZK_API int Zk_Get_Buffer_Data(unsigned int handle, zk_u32* samples, unsigned int count, int* received);
/* Calls callback with blocks of block frames until total frames (total <= 0:
 * until stopped) were delivered. */
ZK_API int Zk_Start_Buffer_Data_Request(unsigned int handle, AcquisitionCallback callback, int total, int block,
                                        void* user);
/* As above; the acquisition waits while a callback runs. */
ZK_API int Zk_Start_Buffer_Data_Request_Sync(unsigned int handle, AcquisitionCallback callback, int total,
                                             int block, void* user);
ZK_API int Zk_Stop_Buffer_Data_Request(unsigned int handle);

/* ---- Counters, timers, interrupts, registers ----------------------------- */

ZK_API int Zk_Get_Counter(unsigned int handle, unsigned int first, zk_u32* values, unsigned int count,
                          int from_cache);
ZK_API int Zk_Set_Counter(unsigned int handle, unsigned int first, const zk_u32* values, unsigned int count);
ZK_API int Zk_Get_Counter_Status(unsigned int handle, unsigned int counter, unsigned int what, int* status);
ZK_API int Zk_Set_Counter_Parameters(unsigned int handle, unsigned int counter, unsigned int kind,
                                     unsigned int value);
ZK_API int Zk_Start_Counter(unsigned int handle, unsigned int counter);
ZK_API int Zk_Stop_Counter(unsigned int handle, unsigned int counter);
ZK_API int Zk_Load_Counter(unsigned int handle, unsigned int mode);
ZK_API int Zk_Load_Counter_Status(unsigned int handle);
ZK_API int Zk_Save_Counter(unsigned int handle);
ZK_API int Zk_Save_Counter_Parameters(unsigned int handle);
ZK_API int Zk_Save_StartStop_Counter(unsigned int handle);
ZK_API int Zk_Config_ScanCounter(unsigned int handle, unsigned int mode, unsigned int counter);
/* Interval timer: give *frequency (Hz) or *period (s); both come back as set. */
ZK_API int Zk_Config_IRQTimer(unsigned int handle, double* frequency, double* period);
ZK_API int Zk_Config_Ability_Generate_IRQ(unsigned int handle, unsigned int enable, unsigned int mask);
ZK_API int Zk_Wait_For_IRQ(unsigned int handle, unsigned int timeout_ms, int* status, int* timed_out);
/* Raw byte registers of a PCI card's register window. */
ZK_API int Zk_Read_PCIReg(unsigned int handle, unsigned int offset, int* value);
ZK_API int Zk_Write_PCIReg(unsigned int handle, unsigned int offset, unsigned int value);

/* ---- Not implemented by this library ------------------------------------- */

/* Return 0. */
ZK_API int Zk_Config_DIO(unsigned int, unsigned int, unsigned int, unsigned int);
ZK_API int Zk_Get_Var(void);
/* Return 1. */
ZK_API int Zk_Config_Generating(unsigned int, unsigned int, unsigned int, unsigned int, unsigned int);
ZK_API int Zk_Config_Generating_Mode(unsigned int, unsigned int, unsigned int, unsigned int);
ZK_API int Zk_Config_Timing_Generating(unsigned int, double*, double*);
ZK_API int Zk_Get_Generating_Status(unsigned int, unsigned int, void*);
ZK_API int Zk_Get_State_Buffer_Data_Input(unsigned int, void*);
ZK_API int Zk_Set_Buffer_Data(unsigned int, void*, unsigned int, void*);
ZK_API int Zk_Start_Generating(unsigned int);
ZK_API int Zk_Stop_Generating(unsigned int);

#ifdef __cplusplus
}
#endif

#endif /* ZOREK_LYN36_H */
