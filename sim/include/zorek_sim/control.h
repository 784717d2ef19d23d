/*
 * control.h - control API of the virtual hardware behind libzorek_ox9162.so,
 * libzorek_ox952.so and libftd2xx.so (all three share libzorek_sim.so).
 *
 * Tests and demonstrations call these functions; the driver only asks
 * zk_sim_refusal, through the library whose call failed, to log why. Every
 * function returns ZK_SIM_OK or ZK_SIM_REFUSED; zk_sim_refusal() then tells
 * why. State is per process: only whether a card or an interface is open is
 * shared with other processes (lock files in ZOREK_VIRTUAL_RUNTIME_DIR).
 *
 * Devices are named by text:
 *   card:      "<bridge>:<bus>:<slot>"  e.g. "ox952:3:12" (decimal numbers)
 *   module:    its serial number, or the serial number of one of its interfaces
 */
#ifndef ZOREK_SIM_CONTROL_H
#define ZOREK_SIM_CONTROL_H

#include <stdint.h>

#if defined(__GNUC__)
#define ZK_SIM_API __attribute__((visibility("default")))
#else
#define ZK_SIM_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define ZK_SIM_OK 0
#define ZK_SIM_REFUSED 1

/* Why the last call on this thread was refused ("" after a success). Covers the
   control API and the exports of the three libraries; valid until the next call
   on this thread. */
ZK_SIM_API const char* zk_sim_refusal(void);

/* --- Devices ------------------------------------------------------------- */

/* Forgets every device, failure, log, count and setting; open cards and
   handles of this process are released (their handles become invalid). The
   fixture file named by ZOREK_VIRTUAL_HARDWARE is read again on next use. */
ZK_SIM_API int zk_sim_reset(void);

/* Like zk_sim_reset, then installs the fixture given as YAML text. A broken
   text leaves no devices and every enumeration failing, as a broken file does. */
ZK_SIM_API int zk_sim_load_fixture_text(const char* yaml);

/* ZK_SIM_OK when the fixture in force is sound; else ZK_SIM_REFUSED and text
   (size bytes with the zero) receives "<file>:<line>: <reason>". */
ZK_SIM_API int zk_sim_fixture_error(char* text, uint32_t size);

/* Adds one card or module; entry is one fixture entry in YAML,
   e.g. "{bridge: ox952, device_id: 0x302, bus: 3, slot: 12}". A module lists
   after those present unless its entry gives "list_position: n" (0 = first). */
ZK_SIM_API int zk_sim_add_card(const char* entry);
ZK_SIM_API int zk_sim_add_module(const char* entry);

/* Removes a card (refused while this process holds a card of its bridge) or
   unplugs a module: reads and writes on its handles, blocked or later, fail
   with FT_IO_ERROR at once; FT_Close still works. */
ZK_SIM_API int zk_sim_remove_device(const char* device);

/* Queues bytes in an interface's receive queue at its next open, as stale input
   left in the chip. */
ZK_SIM_API int zk_sim_queue_stale_input(const char* serial, const uint8_t* bytes, uint32_t count);

/* --- Models ---------------------------------------------------------------- */

/* Inputs and outputs of a device's model by key (see the model's description).
   zk_sim_get also answers for an interface (by its serial) what the host set on
   it: "bit_mask", "bit_mode", "flow", "xon", "xoff", "baud", and "queued", the
   bytes waiting in its open handle's receive queue (0 while it is not open), and
   "waiting_reads", the FT_Read calls on that handle that wait for bytes. */
ZK_SIM_API int zk_sim_set(const char* device, const char* key, double value);
ZK_SIM_API int zk_sim_get(const char* device, const char* key, double* value);

/* --- Failures and counts -------------------------------------------------- */

/* Makes the export export_name ("OX952_Open", "FT_Read", ...) return result
   without doing anything: for one device (null or "" = every call) on every
   call (call = 0) or once on its call-th matching call from now (1 = the next). */
ZK_SIM_API int zk_sim_fail(const char* export_name, const char* device, uint32_t call, int result);
/* Makes a call of export_name wait microseconds before it acts, with the same
   matching as zk_sim_fail (device, call). Only the enumeration and the open of
   D2XX take delays ("FT_CreateDeviceInfoList", "FT_GetDeviceInfoList",
   "FT_Open"); FT_Open takes the interface at its index after the wait. */
ZK_SIM_API int zk_sim_delay(const char* export_name, const char* device, uint32_t call, uint32_t microseconds);
/* Forgets every failure and delay. */
ZK_SIM_API int zk_sim_clear_failures(void);

/* Number of calls of an export in this process since the last reset. */
ZK_SIM_API int zk_sim_call_count(const char* export_name, uint64_t* count);

/* --- Logs ------------------------------------------------------------------- */

#define ZK_SIM_READ 0
#define ZK_SIM_WRITE 1

/* One register access through a card's seam. */
typedef struct ZkSimCardAccess {
    uint64_t sequence;  /* order among all logged events of this process */
    int64_t time_ns;    /* monotonic clock */
    uint32_t window;    /* ZK_CARD_WINDOW_... */
    uint32_t offset;
    uint32_t value;     /* the byte read, or the 32-bit value written */
    uint32_t direction; /* ZK_SIM_READ, ZK_SIM_WRITE */
} ZkSimCardAccess;

#define ZK_SIM_EVENT_OPEN 1       /* a, b, c unused */
#define ZK_SIM_EVENT_CLOSE 2
#define ZK_SIM_EVENT_BIT_MODE 3   /* a: mask, b: mode */
#define ZK_SIM_EVENT_FLOW 4       /* a: flow, b: xon, c: xoff */
#define ZK_SIM_EVENT_HOST_WRITE 5 /* a: bytes the model accepted */
#define ZK_SIM_EVENT_DELIVERED 6  /* a: bytes FT_Read handed to the host */
#define ZK_SIM_EVENT_RESET 7      /* FT_ResetDevice */

typedef struct ZkSimInterfaceEvent {
    uint64_t sequence;
    int64_t time_ns;
    uint32_t kind; /* ZK_SIM_EVENT_... */
    uint32_t a, b, c;
} ZkSimInterfaceEvent;

/* The oldest min(capacity, held) entries, oldest first; *count := entries written.
   The logs are bounded rings: the newest entries are kept. */
ZK_SIM_API int zk_sim_card_log(const char* device, ZkSimCardAccess* entries, uint32_t capacity,
                               uint32_t* count);
ZK_SIM_API int zk_sim_interface_log(const char* serial, ZkSimInterfaceEvent* events, uint32_t capacity,
                                    uint32_t* count);

#define ZK_SIM_HOST_WRITES 0 /* bytes the host wrote (accepted by the model) */
#define ZK_SIM_DELIVERED 1   /* bytes FT_Read handed to the host */
ZK_SIM_API int zk_sim_interface_bytes(const char* serial, uint32_t stream, uint8_t* bytes, uint32_t capacity,
                                      uint32_t* count);

ZK_SIM_API int zk_sim_clear_logs(void);

/* --- Settings ----------------------------------------------------------------
 * "timeout_scale"      multiplies FT_SetTimeouts values; finite, > 0 (1)
 * "ox9162_version"     OX9162_InterfaceVersion (100)
 * "ox952_version"      OX952_InterfaceVersion (100)
 * "d2xx_version"       FT_GetLibraryVersion (0x00020B00)
 * "abort_on_violation" 1: a seam access, a D2XX transfer of more than 256
 *                      bytes or bytes a module model would skip, drop or
 *                      misread (see the model) abort the process with a
 *                      message; 0: they are counted (1)
 * "logging"            1: card accesses and interface traffic are logged (1)
 */
ZK_SIM_API int zk_sim_set_setting(const char* name, double value);
ZK_SIM_API int zk_sim_get_setting(const char* name, double* value);

/* Accesses that broke the rules while abort_on_violation was 0, and the
   first one's message (size bytes with the zero; text may be null). */
ZK_SIM_API int zk_sim_violations(uint32_t* count, char* first, uint32_t size);

#ifdef __cplusplus
}
#endif

#endif /* ZOREK_SIM_CONTROL_H */
