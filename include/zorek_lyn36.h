/*
 * zorek_lyn36.h - C interface of the ZOREK LYN36 data-acquisition driver.
 *
 * Applications load libzorek_lyn36.so and call the functions below. Devices
 * are opened by an alias name from the configuration (see "Configuration");
 * the handle returned identifies the device in every later call.
 * The configuration is first read by Zk_Get_Number_Of_Devices or
 * Zk_Init_Driver: until one of them has run, no alias is known to the
 * lookups (Zk_Get_DeviceName answers 5, Zk_Get_Info_DeviceName 6, or state
 * 4 "no such alias"). Call Zk_Get_Number_Of_Devices first.
 *
 * RETURN CODES
 *   Every function returns 0 on success. A failing function returns its call
 *   number (below) times 1000 plus an error code, or the bare error code when
 *   the function has no call number (Zk_Config_Timing_Acquisition,
 *   Zk_Start_Buffer_Data_Request_Sync). Bare codes of different functions
 *   cannot be told apart. Zk_Get_ErrorMessage turns a returned number back
 *   into the function's name and the error's text; the text of the last
 *   recorded error is used when its code matches.
 *   Besides the table: 999 is an unexpected failure inside the library (its
 *   text says what); a library whose start failed answers every call with
 *   call number * 1000 + 4; the unimplemented functions (at the end of this
 *   header) return 1, except Zk_Config_DIO and Zk_Get_Var, which return 0.
 *
 *   SUB-DRIVERS: a model family can be served by a second copy of this
 *   library, libzorek_lyn36_<family>.so, taken only from the directory of
 *   this library's own file (family: MRV-4, MRH-4, MRK-4, WENO-86, WENO-82
 *   or WENO-9). Its handles start at 1000 or above; calls on them are passed
 *   to the copy and its result is returned unchanged. The copy keeps such a
 *   failure as its own last error: this library records nothing, so decoding
 *   the code here gives this library's texts, not the copy's. A function the
 *   copy lacks returns its call number * 1000 + 3, recorded here with a text
 *   naming the function and the file. A Zk_Close_Driver that the copy
 *   refuses (1100) leaves the handle the copy's: later calls still reach it.
 *
 *   Call numbers (4, 43, 44 and 45 are reserved):
 *    1  Zk_Close_Driver
 *    2  Zk_Config_Ability_Generate_IRQ
 *    3  Zk_Config_Acquisition
 *    4  Zk_Config_Buffer_Timing
 *    5  Zk_Config_DIO
 *    6  Zk_Config_IRQTimer
 *    7  Zk_Config_ScanCounter
 *    8  Zk_Driver_Version
 *    9  Zk_Get_Buffer_Data
 *   10  Zk_Get_Buffer_Status
 *   11  Zk_Get_Counter
 *   12  Zk_Get_Counter_Status
 *   13  Zk_Get_DeviceName
 *   14  Zk_Get_DeviceType
 *   15  Zk_Get_DI
 *   16  Zk_Get_ErrorMessage
 *   17  Zk_Get_Info_DeviceName
 *   18  Zk_Get_Info_DeviceType
 *   19  Zk_Get_Number_Of_Devices
 *   20  Zk_Get_Number_Of_Types
 *   21  Zk_Get_SingleAcquisition
 *   22  Zk_Get_State_Buffer_Data_Input
 *   23  Zk_Init_Driver
 *   24  Zk_Load_Counter
 *   25  Zk_Load_Counter_Status
 *   26  Zk_Save_Counter
 *   27  Zk_Save_Counter_Parameters
 *   28  Zk_Save_StartStop_Counter
 *   29  Zk_Set_AO
 *   30  Zk_Set_Counter
 *   31  Zk_Set_Counter_Parameters
 *   32  Zk_Set_DO
 *   33  Zk_Set_Parameters
 *   34  Zk_Start_Acquisition
 *   35  Zk_Start_Buffer_Data_Request
 *   36  Zk_Start_Counter
 *   37  Zk_Stop_Acquisition
 *   38  Zk_Stop_Buffer_Data_Request
 *   39  Zk_Stop_Counter
 *   40  Zk_Visual_Administrate
 *   41  Zk_Visual_Parameters
 *   42  Zk_Wait_For_IRQ
 *   43  Zk_Write_DevEE
 *   44  Zk_Read_DevEE
 *   45  Zk_Size_DevEE
 *   46  Zk_Get_Parameters
 *   47  Zk_Read_PCIReg
 *   48  Zk_Write_PCIReg
 *
 *   Error codes:
 *     2  wrong device handle
 *     3  This device does not support requested feature.
 *     4  missing driver
 *     5  wrong index
 *     6  wrong name
 *     7  wrong values
 *     8  wrong type
 *     9  wrong parameter
 *    10  given parameter has value NULL
 *    11  given parameter is out of range
 *    12  unknown language
 *    13  wrong offset
 *    50  device is not opened
 *    51  device is already opened
 *    52  unable to open the device
 *    53  unable to close the device
 *    54  device is not connected
 *    55  missing or broken device part
 *   100  acquisition is running
 *   101  acquisition is stopped
 *   102  unsupported acquisition mode
 *   103  empty acquisition configuration
 *   104  acquisition buffer overflow
 *   105  acquisition frequency not set
 *   106  acquisition configuration - wrong index
 *   107  acquisition configuration - wrong param0
 *   108  acquisition configuration - wrong param1
 *   109  acquisition configuration - too much channels
 *   110  acquisition configuration - input already occupied
 *   111  acquisition configuration - missing channels
 *   112  acquisition checksum mismatch
 *   113  acquisition unknown error
 *   150  IRQ error
 *   151  MPU initialization timeout
 *   152  MPU initialization error
 *   153  MPU single acquisition timeout
 *   154  MPU address read failure
 *   155  PCI initialization error
 *   156  PCI UART error
 *   900  KX1 error
 *   901  KX4 error
 *   902  FTD2xx error
 *   903  broken configuration
 *   904  administration program not found
 *   905  device contains wrong firmware
 *
 * TEXTS AND LANGUAGE
 *   Every text output is written into a caller buffer of ZK_TEXT_SIZE bytes:
 *   at most 99 bytes plus a zero, longer texts cut at a character boundary.
 *   Error texts, function names, information labels and Zk_Test's text are
 *   Windows-1250 in the current language; alias names, type names, serial
 *   numbers and parameter texts are UTF-8 as stored. Convert the Windows-1250
 *   texts before printing them (iconv from "WINDOWS-1250" to the terminal's
 *   nl_langinfo(CODESET)); examples/acquire.c in the sources shows how.
 *   The language is Czech unless the program selects another. An English
 *   program selects English first, before any other call:
 *       Zk_Set_Parameters(0, 350, 1, NULL, 1, 0);   (0 is Czech again)
 *   The choice lasts for the process and is not saved; texts already decoded
 *   stay as they are, Zk_Get_ErrorMessage decodes in the language of its call.
 *
 * HANDLES AND RELOADS
 *   Zk_Init_Driver and Zk_Get_Number_Of_Devices reread the configuration and
 *   number the devices again in configuration order. A device that is open
 *   and is still the same configured device at the same position stays open
 *   (an acquisition goes on); other devices are closed. No other call reads
 *   the configuration: call Zk_Get_Number_Of_Devices before
 *   Zk_Get_DeviceName and Zk_Get_Info_DeviceName. Zk_Init_Driver on the
 *   alias of an open device closes and reopens it under the same handle.
 *   A device call (and Zk_Close_Driver) on the handle of a configured device
 *   that is not open fails with 54 "device is not connected" as long as the
 *   library has not found its hardware: before its first open or state
 *   query (Zk_Get_Info_DeviceName, what 2), and after one that found it
 *   missing. Once an open or a state query found it, the answer is 50
 *   "device is not opened", also after a reread that left its entry as it
 *   was.
 *
 * THREADS
 *   Every function may be called from any thread, also from a data-request
 *   callback. Calls that list, look up, open, close or reload (Zk_Init_Driver,
 *   Zk_Close_Driver, Zk_Get_Number_Of_Devices, Zk_Get_DeviceName,
 *   Zk_Get_Number_Of_Types, Zk_Get_DeviceType, Zk_Get_Info_DeviceName,
 *   Zk_Get_Info_DeviceType, Zk_Driver_Version, Zk_Set_Parameters,
 *   Zk_Get_Parameters of ids 350 and up, Zk_Visual_Parameters,
 *   Zk_Visual_Administrate) take turns at one library lock; a hardware scan
 *   (a state query of a closed device, an open) holds it while it runs, and a
 *   parameters dialog while it is shown. The other functions act on an open
 *   device, never take that lock and never wait behind a scan; they may run
 *   at the same time for the same or different handles, except that starts
 *   and stops of one device take turns.
 *   A state query or a reload never closes an open device: its state is 2,
 *   and hardware that vanished shows in the device's own calls (its stream's
 *   read error). An open device is closed only by Zk_Close_Driver, by
 *   Zk_Init_Driver on one of its aliases, and by a reload that finds its
 *   configured device changed or moved. A close waits for the device's
 *   threads and for its calls in progress on other threads before the
 *   hardware is released; a Zk_Wait_For_IRQ in progress ends at once then,
 *   as timed out.
 *   Opens, reopens and closes of one alias from several threads take turns:
 *   a device is closed once (a second Zk_Close_Driver while the first still
 *   runs answers 50), and Zk_Init_Driver waits until a close of the device
 *   or of its hardware in progress on another thread has ended before it
 *   opens; an open alias is closed and opened again.
 *   Calls that wait for a device (a start or stop of its acquisition or data
 *   request, a close, a reopen, a reload that closes it, an open that waits
 *   for its close) are refused with error 100 and change nothing when the
 *   wait could never end: on the device's own threads (inside its
 *   data-request callback), and when one of its threads already waits,
 *   directly or through other devices, for a device that the calling thread
 *   runs for. So a data-request callback may stop, close or reopen another
 *   device; when two callbacks do that to each other's device at the same
 *   time, exactly one of them is refused and the other completes once the
 *   refused callback returned. This holds across sub-driver copies too.
 *   Zk_Get_Number_Of_Devices and Zk_Get_DeviceName are two calls: a reload
 *   from another thread between them may shorten the list (error 5).
 *   Unloading the library (its last dlclose, or process exit) first stops
 *   and closes every open device, also those served by sub-driver copies,
 *   joining their threads; a call made meanwhile, from a data-request
 *   callback say, returns error 4 "missing driver" (call number * 1000 + 4).
 *
 * BUFFERED ACQUISITION
 *   A frame is one sample per configured channel, in channel-list order. The
 *   first frame after every start is dropped. Counts of Zk_Get_Buffer_Status
 *   and Zk_Get_Buffer_Data are samples; callback counts are frames. After a
 *   buffer overflow Zk_Get_Buffer_Status and Zk_Get_Buffer_Data fail with
 *   error 104 until the acquisition is stopped or restarted, and callbacks
 *   carry 0 frames. After a failure of the acquisition (the device's own
 *   error: a FIFO or memory overrun, missed ticks, an unplug, a failed
 *   hardware call; the same for every family) the samples taken before it
 *   are still handed out, none lost, none twice, then the calls fail with
 *   its error. A data request hands them out in full blocks while a whole
 *   block is left, then the whole frames still left (if any) as one shorter
 *   last block, then calls back with 0 frames without waiting for data (at
 *   most about once a millisecond) until it is stopped or its total runs
 *   out; each callback counts one block against the total. Less than a
 *   frame left stays for Zk_Get_Buffer_Data. Zk_Stop_Acquisition then
 *   returns the error.
 *   A WENO-82 or WENO-9 module cannot say during a run that it lost data:
 *   when D2XX's receive queue is left without room for another record
 *   (block), or a stream read comes short or fails (an unplug too), the
 *   frames read before are handed out and nothing from behind the gap, then
 *   the buffer calls and Zk_Stop_Acquisition fail with error 104; a WENO-82
 *   whose own overflow flag is set at the stop, with nothing reported
 *   before, fails the stop with error 900.
 *
 * INFORMATION ITEMS (Zk_Get_Info_DeviceType)
 *   A device type describes itself by numbered items; item 10000 + x is the
 *   label of item x, a text in the current language. *type says what came
 *   back: 0 the type lacks the item (the call still returns 0 and writes
 *   number 0 and an empty text), 1 a number, 2 a text, 3 a number with its
 *   text (40000 and "40000 Hz"). The items that the families of this
 *   library answer, then each family's values (an item not named there is
 *   one the family lacks):
 *
 *   item        meaning                                      unit
 *   1001, 1002  interval timer: max., min. frequency         Hz
 *               (the timer runs at 1000 / p Hz, p 1 to 255 ms: 1000
 *               down to 3.92 Hz, which item 1002 gives as 4)
 *   1201        counters of the card (Zk_Get_Counter ...)    counters
 *   1202, 1203  counter: data bits, valid bits               bits
 *   1204        counter type
 *   1301        digital input ports (Zk_Get_DI)              ports
 *   1302, 1303  input port: data bits, valid bits            bits
 *   1304        input port type: 0 standard, 1 bidirectional (its
 *               direction set by a parameter, 15 to 20)
 *   1501        analog outputs (Zk_Set_AO)                   outputs
 *   1502, 1503  analog output: data bits, valid bits         bits
 *   1504        analog output type: 0 voltage
 *   1510        analog output ranges                         ranges
 *   1511 + 2r   min. of analog output range r                V
 *   1512 + 2r   max. of analog output range r                V
 *   1701-1704   digital output ports (Zk_Set_DO), as 1301-1304
 *   2001, 2002  sampling frequency: max., min.               Hz
 *   2010        entries of the channel list, at most         entries
 *   2101        analog inputs: channel codes 0 to n - 1      inputs
 *   2102, 2103  analog sample: data bits, valid bits         bits
 *   2104        analog input type: 0 voltage
 *   2110        input ranges: param1 0 to n - 1              ranges
 *   2111 + 2r   min. of input range r                        V
 *   2112 + 2r   max. of input range r                        V
 *   2201        counters: channel codes 256 to 256 + n - 1   counters
 *   2202, 2203  counter sample: data bits, valid bits        bits
 *   2204        counter type: 0 standard
 *   2301        input ports: channel codes 512 to 512 + n - 1  ports
 *   2302, 2303  port sample: data bits, valid bits           bits
 *   2304        port type: 0 standard
 *   9001        bus: 0 with "PCI", 1 with "USB"
 *
 *   Their values:
 *   MRV cards: 1301-1304 1, 8, 8, 0; 1701-1704 1, 8, 8, 0; on the AS models
 *     only 1501 2, 1502-1504 12, 12, 0 and 1510 1 (MRV-4657AS, MRV-4257AS:
 *     0 to 5 V) or 2 (0 to 5 V, -5 to +5 V); 2001 10000 (MRV-4x57), 80000
 *     (EL models), 100000 (the others); 2002 30.5; 2010 34; 2101 32; 2102
 *     16; 2103 12 (MRV-46x7), 14 (MRV-42x7), 16 (MRV-4367); 2104 0; 2110 6,
 *     range r +-10 V / 2^r: +-10, 5, 2.5, 1.25, 0.625, 0.3125 V; 2201-2204
 *     2, 16, 16, 0; 9001 0.
 *   MRH cards: 1001, 1002 1000, 4; 1301 and 1701 4 (MRH-4552), 6
 *     (MRH-4553C), 2 (MRH-4852), 5 (MRH-4853C); 1302, 1303, 1702, 1703 8;
 *     1304 and 1704 1, on the MRH-4852 0; 9001 0.
 *   MRV-4267C cards: 1201-1204 2, 32, 32, 1; 1301-1304 2, 8, 8, 0;
 *     1701-1704 1, 8, 8, 0; on the CS only 1501 2, 1502-1504 16, 16, 0 and
 *     1510 2 (0 to 5 V, -5 to +5 V); 2001 100000; 2002 1.5; 2010 128; 2101
 *     32; 2102 16; 2103 14; 2104 0; 2110 6, ranges as the MRV cards';
 *     2201-2204 2, 32, 32, 1; 2301-2304 2, 8, 8, 0; 9001 0. In compatibility
 *     mode (parameter 252) a card works within the values of its
 *     MRV-4267AL, AS or EL, whose type name its alias then reports (see the
 *     MRV-4267C paragraph under counters).
 *   MRK-4959 cards: 1001, 1002 1000, 4; 1201-1204 3, 24, 24, 1
 *     ("obousmerne"); 1301-1304 1, 8, 8, 0 ("standardni"); 1701-1704 2, 8,
 *     8, 0; 9001 0.
 *   MRK-4262 cards: 1001, 1002 1000, 4; 1201-1204 24, 32, 32, 0; 1301-1304
 *     4, 8, 8, 0; 1701-1704 2, 8, 8, 0; 9001 0.
 *   WENO-82 modules: 1301-1304 1, 2, 2, 0; 1701-1704 1, 1, 1, 0; 2001 40000;
 *     2002 30.5; 2010 10 (8 inputs) or 18 (16 inputs: WENO-8283); 2101 8 or
 *     16; 2102 16; 2103 14; 2104 0; 2110 6, ranges +-10, 5, 2, 1, 0.5,
 *     0.2 V; 2201-2204 2, 16, 16, 0; 2301-2304 1, 2, 2, 0; 9001 1.
 *   WENO-9322 modules: 1301-1304 1, 4, 4, 0; 1701-1704 1, 2, 2, 0; 2001
 *     800000; 2002 3125; 2010 4; 2101 4; 2102 16; 2103 16; 2104 0; 2110 4,
 *     ranges +-10, 5, 2, 1 V; 9001 1. Each input at most once in a list
 *     (error 110, also at a start or an idle single reading that finds one
 *     twice); rates are 800000 / (d + 1) Hz for d 0-255; mode 1 streams
 *     into nothing at 3125 Hz. Single readings work idle (the listed
 *     ranges are written first) and during either mode.
 *
 * SAMPLES
 *   The driver neither scales nor converts. An analog sample is the
 *   converter's 16-bit word (item 2102), offset binary over the range r
 *   given as param1 of its channel-list entry:
 *       volts = min + code * (max - min) / 65536
 *   with min, max the items 2111 + 2r and 2112 + 2r. A converter of fewer
 *   valid bits (item 2103) fills the top of the word; the lowest
 *   16 - valid bits carry nothing. A counter sample is the counter's value
 *   (item 2202 bits), a port sample the port's value (item 2302 bits). An
 *   analog-output code (Zk_Set_AO) is written as given: with b valid bits
 *   (item 1503), volts = min + code * (max - min) / 2^b over the output's
 *   range, which the card's jumper selects.
 *
 * LIBRARY PARAMETERS (ids 350 and up, any handle)
 *   350 language id (0 Czech, the default; 1 English), 400 number of
 *   languages, 401 and 402 language names ("cs_CZ", "en_US"); 400 to 402
 *   are read only (Zk_Set_Parameters: error 9). Library parameters set
 *   through Zk_Set_Parameters are not saved.
 *
 * CONFIGURATION AND FILES
 *   The configuration lives in $ZOREK_LYN36_USER_DIR (else
 *   $XDG_CONFIG_HOME/ZOREK/ZOREK_LYN36, else ~/.config/ZOREK/ZOREK_LYN36) or,
 *   when the per-user configuration selects it, in $ZOREK_LYN36_SYSTEM_DIR
 *   (else <sysconfdir>/ZOREK/ZOREK_LYN36, <sysconfdir> fixed when the
 *   package was configured: /etc for the prefix /usr, /usr/local/etc by
 *   default). The library appends to the log file ZOREK_LYN36.log in the
 *   current directory.
 *   A configuration file is outside input, read within fixed bounds: at
 *   most ZK_CONFIGURATION_MAX_BYTES bytes of text, ZK_CONFIGURATION_MAX_DEVICES
 *   devices, ZK_CONFIGURATION_MAX_ALIASES aliases per device and
 *   ZK_CONFIGURATION_MAX_PARAMETERS parameters per alias and in the library
 *   section, and no YAML anchors or aliases (the library never writes them).
 *   A file past them is a broken configuration (903, the text says why) and
 *   nothing is written. Texts are stored as UTF-8: Zk_Set_Parameters refuses
 *   a text that is not (error 7); a file that already holds other bytes is
 *   read as it is and a save writes them back unchanged. An alias name longer
 *   than 99 bytes, holding a zero byte or a control character, or used by an
 *   earlier device is not listed and cannot be opened; the log names it and
 *   the file keeps it. From the library section only parameter 350 is taken,
 *   and only with type 1 and the id of a known language (else the log says
 *   so and the value stays); 400 to 402 always describe the languages built
 *   in.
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

/* Bounds of a configuration document (see CONFIGURATION AND FILES). */
#define ZK_CONFIGURATION_MAX_BYTES 1048576
#define ZK_CONFIGURATION_MAX_DEVICES 256
#define ZK_CONFIGURATION_MAX_ALIASES 256
#define ZK_CONFIGURATION_MAX_PARAMETERS 1024

/*
 * Receives blocks of buffered frames on the device's data-request thread.
 * id: the device handle; user: the pointer given at the start; samples:
 * frames * channels samples, valid only during the call; frames: whole frames
 * in this block: a full block while the run goes on; fewer in the last block
 * of a failed run; 0 once the run ended in a buffer overflow or a failure
 * and every frame before it was handed out (see BUFFERED ACQUISITION). A
 * stop, close or reopen of its own device is refused with 100 (it would wait
 * for this very call); one of another device is refused with 100 only when
 * that device's thread waits for this one (see THREADS).
 */
typedef void (*AcquisitionCallback)(zk_u32 id, void* user, zk_u32* samples, zk_u32 frames);

/* ---- Library and configuration ------------------------------------------ */

/* Rereads the configuration and opens the device that owns the alias name.
 * handle: receives the device handle. Errors: 6 no such alias, 54 device not
 * present, 3 a device type the library cannot drive, 52 (a card) or 902 (a
 * module) when the hardware refuses the open (the text names the refusing
 * function and, where it is known, why: "... is open in another process"),
 * 903 broken configuration (the text says why and names the file), 100
 * when the alias is open or closing and the call waiting for its close
 * could never end (see THREADS). An open alias is closed and opened again;
 * a close of it in progress on another thread is waited for. Reads the
 * configuration first, also for the lookups that follow. */
ZK_API int Zk_Init_Driver(unsigned int* handle, const char* name);

/* Closes the device after its threads and its calls in progress on other
 * threads ended; a later Zk_Init_Driver opens it again. Error 50 when it is
 * not open (or its close already runs on another thread; 54 while its
 * hardware was never found, see HANDLES AND RELOADS), 100 when the
 * wait for its threads could never end (see THREADS; nothing changes). A
 * failing hardware close (902, "FT_Close") is returned after the device was
 * closed anyway. */
ZK_API int Zk_Close_Driver(unsigned int handle);

/* Rereads the configuration (the first read of a process is one of this
 * call or Zk_Init_Driver). count: receives the number of aliases of all
 * configured devices. Error 100 when the reread would close a device whose
 * close it could never wait for (see THREADS; nothing changes). */
ZK_API int Zk_Get_Number_Of_Devices(unsigned int* count);

/* Alias at position index (0 .. count - 1 of Zk_Get_Number_Of_Devices;
 * devices in configuration order, each device's aliases in byte order), UTF-8
 * into a ZK_TEXT_SIZE buffer whose rest is zeroed. Error 5 past the list.
 * Does not read the configuration: before the first Zk_Get_Number_Of_Devices
 * or Zk_Init_Driver of the process the list is empty. */
ZK_API int Zk_Get_DeviceName(char* name, int index);

/* count: receives the number of device types the library can drive. */
ZK_API int Zk_Get_Number_Of_Types(int* count);

/* Type name at position index (ascending name order), UTF-8 into a
 * ZK_TEXT_SIZE buffer. An index past the list returns a bare 5 that is not
 * recorded as the last error. */
ZK_API int Zk_Get_DeviceType(char* name, unsigned int index);

/* Information about a configured alias. Does not read the configuration:
 * before the first Zk_Get_Number_Of_Devices or Zk_Init_Driver of the
 * process no alias is known (state 4, error 6).
 *   what 1: the type name into text, *type = 2; number may be null. A
 *     device of a type the library cannot drive (state 3) answers
 *     "PCI-dev-unknown" or "USB-dev-unknown".
 *   what 2: the state into *number, *type = 1: 0 not connected, 1 available,
 *     2 occupied, 3 unknown device, 4 no such alias. Scans the
 *     hardware unless the device is open, never closes it. text may be null;
 *     an unknown alias is state 4, not an error.
 *   what 4: the serial number into text ("" when it has none), *type = 2;
 *     number may be null.
 *   Other values of what write nothing. Error 6 for an unknown alias (except
 *   what 2), 10 for a null output the item needs (type always). */
ZK_API int Zk_Get_Info_DeviceName(const char* name, int what, double* number, char* text, int* type);

/* Information item what of a device type (see INFORMATION ITEMS): *type 1 a
 * number, 2 a text (Windows-1250), 3 both. An item the type lacks returns 0
 * with *type = 0, *number = 0 and an empty text. text may be null; number
 * may be null for a text-only item. Error 6 for an unknown type, 10 for a
 * null type (or a null number where the item has one). */
ZK_API int Zk_Get_Info_DeviceType(const char* type_name, int what, double* number, char* text, int* type);

/* library_version: receives this library's version (310 = 3.10), also when
 * the call fails with 4, 5 or 902. driver_version: the version of the
 * outside library chosen by select: 0 OX9162 access library, 1 D2XX
 * library, 2 OX952 access library (major * 100 + minor). Error 4 when that
 * library is not loaded, 5 for another select, 902 when the D2XX version
 * query fails, 10 when either pointer is null (nothing is written). */
ZK_API int Zk_Driver_Version(int* library_version, int* driver_version, unsigned int select);

/* Decodes a returned code. function: the name of the function whose call
 * number is code / 1000, or "N/A". message: the text of error code % 1000
 * (the last recorded error's text when its code matches), or "N/A". Both
 * Windows-1250 into ZK_TEXT_SIZE buffers; either may be null. Always 0. */
ZK_API int Zk_Get_ErrorMessage(unsigned int code, char* function, char* message);

/* Starts the administration program without waiting for it. Error 3 when
 * it could not show its window here (no display reachable, or a Qt platform
 * it cannot use: one other than xcb, wayland, offscreen or minimal; the
 * text says why, in the library's language, and nothing is started), 904
 * when it is not found or cannot be started. */
ZK_API int Zk_Visual_Administrate(void);

/* Shows the modal parameters dialog of an open device on the calling thread
 * (in the application's QApplication, or one made for the call). Accepted
 * values apply to the device; "save permanently" stores them for the alias in
 * use. Error 3 without a display or while no dialog is available; error 11
 * when a value the dialog would store is one the device cannot take (see
 * Zk_Set_Parameters): the dialog closes and nothing is stored. */
ZK_API int Zk_Visual_Parameters(unsigned int handle);

/* Writes a short text naming this library's version (Windows-1250,
 * ZK_TEXT_SIZE); the first argument is ignored. Always 0. */
ZK_API int Zk_Test(int unused, char* text);

/* ---- Parameters ---------------------------------------------------------- */

/* Reads parameter id of an open device; ids from 350 are the library's (any
 * handle). number, text (UTF-8, ZK_TEXT_SIZE), type: receive the value; type
 * bit 1 a number is present, bit 2 a text is present. Error 9 for an id the
 * device lacks, 10 for a null output. */
ZK_API int Zk_Get_Parameters(unsigned int handle, unsigned int id, double* number, char* text, int* type);

/* Sets parameter id (type bit 1: number, bit 2: text). With save non-zero the
 * value is also stored for the alias the device was opened with, changing
 * nothing else in the configuration. A failed call changes nothing. Error 9
 * for an unknown id (and 400 to 402), 10 for a null text with bit 2, 7 a text
 * that is not UTF-8, 11 out of range: a number that is NaN, infinite or too
 * large to be stored (above about 1.797e308), a switch (0, 14, 15 to 20, 50,
 * 130, 131, 252, 280: 0 off, any other value on) that is no whole number from
 * -2147483648 to 2147483647, a delay outside its range; 12 an unknown
 * language, 903 when the configuration cannot be written. */
ZK_API int Zk_Set_Parameters(unsigned int handle, unsigned int id, double number, const char* text, int type,
                             int save);

/* MRH cards: parameter 15 + k is the direction of the port whose data
 * register is at 4k (0 input, else output; MRH-4552 15-18, MRH-4553C 15-20,
 * MRH-4853C 17-20; the MRH-4852's ports have fixed directions and no such
 * parameters). Parameter 50 decides what an open takes: non-zero, the
 * directions configured for the alias; 0, none (a freshly attached device
 * then sets its own: all inputs). Every open writes the device's directions
 * to the card, and so does every accepted Zk_Set_Parameters and parameters
 * dialog. A state query of an idle card opens it and so writes its
 * directions too; a card held anywhere reads "occupied" and is untouched. */

/* ---- Digital ports, analog outputs, single readings ---------------------- */

/* Reads count input ports from port into values. Count 0 returns 0 at once.
 * Error 5 when the range leaves the device's ports (parameter 280 set: the
 * range is shortened instead), 10 for null values. During a timed
 * acquisition a WENO-82 answers from its stream: error 100 unless parameter
 * 14 was set when the acquisition started and the run's first record has
 * come. */
ZK_API int Zk_Get_DI(unsigned int handle, unsigned int port, zk_u32* values, unsigned int count);

/* Writes count output ports from port. Count 0 returns 0 at once. Errors as
 * Zk_Get_DI. */
ZK_API int Zk_Set_DO(unsigned int handle, unsigned int port, const zk_u32* values, unsigned int count);

/* Writes count analog-output codes from channel. Count 0 returns 0 at once.
 * Error 3 on a device without analog outputs, otherwise as Zk_Get_DI. */
ZK_API int Zk_Set_AO(unsigned int handle, unsigned int channel, const zk_u32* codes, unsigned int count);

/* One reading of every channel of the channel list into values (count
 * samples at most). Count 0 returns 0 at once. During an acquisition the
 * reading takes the list the start took; idle, the list as it is, which must
 * be complete (error 103, 111) and pass the start's checks (110). MRH and MRK
 * cards and WENO-9 modules read their inputs directly, idle and during any
 * acquisition. WENO-82 modules read idle and in mode 1, error 100 during a
 * timed acquisition. MRV and MRV-4267C cards scan the list a start in mode 1
 * programmed: error 101 while idle with a list (idle without one, nothing is
 * read), 100 during a timed acquisition. A stop or close that ends the
 * acquisition while a reading of it runs makes that reading fail with error
 * 101; it never returns 0 without its values. */
ZK_API int Zk_Get_SingleAcquisition(unsigned int handle, zk_u32* values, unsigned int count);

/* ---- Buffered acquisition ------------------------------------------------ */

/* Sets entry index of the channel list and its length count. param0: the
 * channel code: 0-255 analog input (below item 2101), 256 + k counter k
 * (below item 2201), 512 + p input port p (below item 2301), 768 a value of
 * the card. param1: for an analog input its range r (0 .. item 2110 - 1,
 * limits in items 2111 + 2r and 2112 + 2r); for a counter its 16-bit
 * setting; ignored for a port. Error 100 while acquiring, 106 bad index,
 * 107 code, 108 setting, 109 too many channels (item 2010). */
ZK_API int Zk_Config_Acquisition(unsigned int handle, unsigned int param0, unsigned int param1, unsigned int index,
                                 int count);

/* Sampling rate. frequency (hertz) and period (seconds), both in and out:
 * the frequency is used when positive, else 1 / period; the device rounds or
 * clamps it to what its list and hardware allow and writes both back: the
 * rate the hardware runs at, which given again is kept as it is. A timed
 * start clamps it again to the list and parameters it finds. Error 7
 * (bare) unless the rate is finite and positive, 10 (bare) for a null
 * pointer, 103 (bare) for an empty channel list, 111 (bare) for one with
 * missing channels. */
ZK_API int Zk_Config_Timing_Acquisition(unsigned int handle, double* frequency, double* period);

/* Starts the acquisition. mode 1: hardware only (single readings); 2: timed
 * acquisition into the buffer; further modes belong to the device family.
 * Error 100 running, 102 unsupported mode, 103 empty list, 105 no frequency,
 * 111 missing channels. */
ZK_API int Zk_Start_Acquisition(unsigned int handle, unsigned int mode);

/* Stops the data request and the acquisition, frees the buffer and clears the
 * channel list and the sampling frequency. When the device's own error ended
 * the run (not a buffer overflow), the stop completes and then returns that
 * error, once; a close swallows it. Error 101 when the device is idle (not
 * started since the last stop): nothing is cleared, the list and the
 * frequency stay set. Error 100 inside the device's own callback. */
ZK_API int Zk_Stop_Acquisition(unsigned int handle);

/* count: receives the number of buffered samples. Error 101 while idle, 104
 * after an overflow, or the acquisition's own error once its samples are
 * read: at once when the buffer is empty, and while a data request runs as
 * soon as less than its block is left. */
ZK_API int Zk_Get_Buffer_Status(unsigned int handle, int* count);

/* Moves up to count samples (whole frames not guaranteed) into samples;
 * received: how many. Errors as Zk_Get_Buffer_Status, but after a failure
 * of the acquisition only once the buffer is empty: it still hands out what
 * is left, also beside a data request. */
ZK_API int Zk_Get_Buffer_Data(unsigned int handle, zk_u32* samples, unsigned int count, int* received);

/* Calls callback (on a thread of the device) with blocks of block samples,
 * rounded down to whole frames, until total samples were delivered (total
 * below 0: until stopped). When the run fails, the whole frames left come
 * as a shorter last block, then callbacks of 0 frames tell of the end; after
 * an overflow every callback has 0 frames (see BUFFERED ACQUISITION). Error 7
 * when block is below one frame or above the buffer, 10 for a null callback,
 * 101 while idle, 102 in mode 1. */
ZK_API int Zk_Start_Buffer_Data_Request(unsigned int handle, AcquisitionCallback callback, int total, int block,
                                        void* user);

/* As Zk_Start_Buffer_Data_Request; the acquisition holds its next samples
 * while a callback runs, so the buffer does not change during the call.
 * Errors are bare codes. */
ZK_API int Zk_Start_Buffer_Data_Request_Sync(unsigned int handle, AcquisitionCallback callback, int total,
                                             int block, void* user);

/* Stops the data request; the acquisition goes on. */
ZK_API int Zk_Stop_Buffer_Data_Request(unsigned int handle);

/* ---- Counters, timers, interrupts, registers ----------------------------- */
/* Devices without the feature answer error 3.
 *
 * The counters of the MRV cards and the WENO-82 modules are read in the
 * channel list (codes 256 + k, param1 the counter's setting) and, on MRV
 * cards, given their mode by Zk_Config_ScanCounter. The MRK counter cards
 * have counters of their own (item 1201); on other devices Zk_Get_Counter,
 * Zk_Set_Counter, Zk_Get_Counter_Status, Zk_Set_Counter_Parameters,
 * Zk_Start_Counter, Zk_Stop_Counter, Zk_Load_Counter,
 * Zk_Load_Counter_Status, Zk_Save_Counter, Zk_Save_Counter_Parameters and
 * Zk_Save_StartStop_Counter return error 3. Their arguments: counters are
 * numbered from 0 (error 5 past item 1201, unless parameter 280 cuts the
 * range); what of
 * Zk_Get_Counter_Status is a status item (1, 2 flags, 3 the status byte,
 * 4 the status bit; others error 9); kind of Zk_Set_Counter_Parameters is a
 * card command (1 to 13; others error 9), queued until
 * Zk_Save_Counter_Parameters; mode of Zk_Load_Counter is 0 to latch every
 * counter on the card, any other to copy the latched values into the cache
 * that Zk_Get_Counter reads with from_cache non-zero. Values set, starts
 * and stops are staged and take effect with Zk_Save_Counter and
 * Zk_Save_StartStop_Counter; a Zk_Set_Counter refused part-way keeps the
 * values before the refused one staged.
 *
 * MRK-4959 cards: three 24-bit counters. Zk_Set_Counter stages presets (error
 * 7 above 0xFFFFFF), Zk_Save_Counter writes and loads them; from_cache 0
 * reads the live count. Zk_Get_Counter_Status needs Zk_Load_Counter_Status
 * first; Zk_Set_Counter_Parameters kinds 1, 2 and 10 take 24-bit values
 * (error 7 above). In the channel list, 256 + c is counter c with param1 the
 * preset it starts from, 512 the input port and 768 the record's number (in
 * single readings: the interval timer's period). Acquisition in mode 1
 * stages and gates the listed counters without sampling; every other mode
 * samples at 25 MHz / divider (the rate handed back is 25 MHz /
 * trunc(25 MHz / rate), 1.49 Hz ... 100 kHz: 70000 Hz gives 70028 Hz) and
 * needs Zk_Config_Timing_Acquisition (error 105). When the
 * card ends a run (its record memory full), the records it captured are
 * handed out, then the buffer calls fail with error 104.
 * MRK-4262 cards: 24 counters of 32 bits that can only be cleared:
 * Zk_Set_Counter takes 0 (error 7 otherwise), Zk_Save_Counter clears;
 * from_cache is ignored, Zk_Load_Counter does nothing, counter status and
 * parameters answer 3. An acquisition (modes 1 and 2) enables exactly the
 * listed counters and samples once per interval-timer tick.
 * On both, an open stops every counter (the MRK-4262 also clears them), and
 * so does a state query of an idle card, which opens it: counts do not
 * survive a close.
 *
 * MRV-4267C cards: parameter 252 non-zero makes a card stand in for its
 * OX9162 counterpart (MRV-4267AL, AS, EL): one input port, 12-bit output
 * codes, 16-bit counters in the channel list (param1 the counter's setting)
 * with Zk_Config_ScanCounter, and error 3 from the counter calls above; a
 * start takes the mode as it is then, for the whole run. The type name
 * that Zk_Get_Info_DeviceName (what 1) gives for an alias is the
 * counterpart's only when 252 is non-zero in the alias's saved values (the
 * configuration, Zk_Set_Parameters with save, or the parameters dialog's
 * permanent save); a value set for the open device alone changes how the
 * card works, not that name. Otherwise the counters
 * have 32-bit presets (param1 of a counter entry is the preset it starts
 * from), Zk_Load_Counter 0 captures both, and Zk_Get_Counter_Status answers
 * item 3, the status byte. Channel list: inputs 0-31 with the range in
 * param1 (bit 7: 20 us more settling), counters 256 and 257, ports 512 and
 * 513 (not in compatibility mode), 768 the card's scan number; at most 128
 * entries. Delays (parameters 70 to 76, microseconds) have no upper limit
 * (a delay above 255 us stops there) and must not be negative. Mode 1
 * programs the list for Zk_Get_SingleAcquisition (one scan per call), mode
 * 2 scans at the rate handed back, 25 MHz / divider from 1.5 Hz (even for
 * a list whose delays add up to a longer scan) to what the list allows
 * (100 kHz at most), every other mode per external trigger. When the
 * card's FIFO overflows, the scans read from before the gap are handed out
 * and nothing from behind it, then the buffer calls fail with error 104. A
 * raw read of register 428 or 456 takes a byte from the card.
 *
 * INTERVAL TIMER AND INTERRUPTS (MRH, MRK and MRV-4267C cards)
 *   Zk_Config_IRQTimer rounds the rate up to the timer's grid, 1000 / p Hz
 *   with p whole milliseconds from 1 to 255 (a rate above 1000 Hz gives
 *   1000 Hz, one below 3.92 Hz the slowest; a rate that is not positive is
 *   refused with error 7 and never reaches the card), hands it back and
 *   starts the timer at once. A timed acquisition of an MRH or MRK-4262 card
 *   runs at such a rate (Zk_Config_Timing_Acquisition rounds the same way;
 *   the start programs it) and reads one frame per tick. A tick it misses
 *   (the card shows ticks that come while one is pending as one) ends the
 *   run: the frames before the gap are handed out, then the buffer calls
 *   and Zk_Stop_Acquisition fail with error 104. A tick counts as missed
 *   only when the next one could have come before the driver acknowledged
 *   the one pending (the card's clock taken as up to 200 ppm off the
 *   host's); a tick seen late but acknowledged in time is no loss. Its thread runs with
 *   real-time scheduling where the process may have it (RLIMIT_RTPRIO).
 *   Interrupts are polled: Zk_Config_Ability_Generate_IRQ writes the
 *   enable bit and the mask (its second byte to the MRK-4959's second mask
 *   register) and clears what is pending; Zk_Wait_For_IRQ returns the
 *   pending bits and clears them. Kept as the cards are built:
 *   an acquisition in mode 1 stops the timer; Zk_Config_IRQTimer during an
 *   acquisition changes its rate; a Zk_Wait_For_IRQ during an acquisition
 *   competes with it for the status bits (a tick it takes is missed); the
 *   timer, mask 0x10 and the enable bit stay as they are after a stop. */

/* Reads count counters from first into values (from_cache non-zero: the
 * values last copied by Zk_Load_Counter with a mode other than 0). */
ZK_API int Zk_Get_Counter(unsigned int handle, unsigned int first, zk_u32* values, unsigned int count,
                          int from_cache);
/* Stages count counter values from first; Zk_Save_Counter writes them. */
ZK_API int Zk_Set_Counter(unsigned int handle, unsigned int first, const zk_u32* values, unsigned int count);
/* status: receives status item what of a counter, as Zk_Load_Counter_Status
 * read it. */
ZK_API int Zk_Get_Counter_Status(unsigned int handle, unsigned int counter, unsigned int what, int* status);
/* Queues command kind with value for a counter; Zk_Save_Counter_Parameters
 * applies the queue. */
ZK_API int Zk_Set_Counter_Parameters(unsigned int handle, unsigned int counter, unsigned int kind,
                                     unsigned int value);
/* Stages the start of one counter; Zk_Save_StartStop_Counter applies it. */
ZK_API int Zk_Start_Counter(unsigned int handle, unsigned int counter);
/* Stages the stop of one counter; Zk_Save_StartStop_Counter applies it. */
ZK_API int Zk_Stop_Counter(unsigned int handle, unsigned int counter);
/* mode 0: latches every counter on the card; another mode: copies the
 * latched values into the cache. */
ZK_API int Zk_Load_Counter(unsigned int handle, unsigned int mode);
/* Reads the counters' status for Zk_Get_Counter_Status. */
ZK_API int Zk_Load_Counter_Status(unsigned int handle);
/* Writes the values staged by Zk_Set_Counter to the card. */
ZK_API int Zk_Save_Counter(unsigned int handle);
/* Applies the commands queued by Zk_Set_Counter_Parameters, in order. */
ZK_API int Zk_Save_Counter_Parameters(unsigned int handle);
/* Applies the staged starts and stops (a stop wins over a start). */
ZK_API int Zk_Save_StartStop_Counter(unsigned int handle);
/* Sets the mode (0 to 3, two bits of the card's counter mode register) of
 * counter 0 or 1 of an MRV card, written at once and again at every start.
 * Error 5 for a counter not below item 2201, 9 for a mode above 3.
 * WENO-82 modules accept and ignore it; other devices answer 3. */
ZK_API int Zk_Config_ScanCounter(unsigned int handle, unsigned int mode, unsigned int counter);
/* Interval timer rate: frequency (hertz) or period (seconds), both in and out
 * as in Zk_Config_Timing_Acquisition (error 7 and 10 under call number 6).
 * Devices without an interval timer (all but the MRH, MRK and MRV-4267C
 * cards) answer error 3 and write nothing back. */
ZK_API int Zk_Config_IRQTimer(unsigned int handle, double* frequency, double* period);
/* Enables the interrupt sources in mask. */
ZK_API int Zk_Config_Ability_Generate_IRQ(unsigned int handle, unsigned int enable, unsigned int mask);
/* Waits up to timeout_ms milliseconds for an interrupt; status: what was
 * seen; timed_out: non-zero when none came. */
ZK_API int Zk_Wait_For_IRQ(unsigned int handle, unsigned int timeout_ms, int* status, int* timed_out);
/* Reads the byte register at offset (a multiple of 4) of a PCI card's
 * register window. Error 13 for a bad offset. */
ZK_API int Zk_Read_PCIReg(unsigned int handle, unsigned int offset, int* value);
/* Writes value (0-255) to the byte register at offset. Error 13 for a bad
 * offset, 7 for a bad value. */
ZK_API int Zk_Write_PCIReg(unsigned int handle, unsigned int offset, unsigned int value);

/* ---- Not implemented by this library ------------------------------------- */

/* Returns 0; arguments ignored. */
ZK_API int Zk_Config_DIO(unsigned int, unsigned int, unsigned int, unsigned int);
/* Returns 0. */
ZK_API int Zk_Get_Var(void);
/* Returns 1; arguments ignored. */
ZK_API int Zk_Config_Generating(unsigned int, unsigned int, unsigned int, unsigned int, unsigned int);
/* Returns 1; arguments ignored. */
ZK_API int Zk_Config_Generating_Mode(unsigned int, unsigned int, unsigned int, unsigned int);
/* Returns 1; arguments ignored. */
ZK_API int Zk_Config_Timing_Generating(unsigned int, double*, double*);
/* Returns 1; arguments ignored. */
ZK_API int Zk_Get_Generating_Status(unsigned int, unsigned int, void*);
/* Returns 1; arguments ignored. */
ZK_API int Zk_Get_State_Buffer_Data_Input(unsigned int, void*);
/* Returns 1; arguments ignored. */
ZK_API int Zk_Set_Buffer_Data(unsigned int, void*, unsigned int, void*);
/* Returns 1; arguments ignored. */
ZK_API int Zk_Start_Generating(unsigned int);
/* Returns 1; arguments ignored. */
ZK_API int Zk_Stop_Generating(unsigned int);

#ifdef __cplusplus
}
#endif

#endif /* ZOREK_LYN36_H */
