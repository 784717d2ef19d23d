#pragma once
// Models "weno-8257", "weno-8257a", "weno-8257e", "weno-8257ca", "weno-8257ce",
// "weno-8257da", "weno-8257de" (8 analog inputs) and "weno-8283ca",
// "weno-8283ce" (16 inputs): WENO-82 data acquisition modules on one FTDI
// interface. The host sends requests (command, four length nibbles, a payload
// of nibbles); the module answers some of them and, once started, streams
// records paced by its sampling timer. The module's time (its sampling timer,
// its reply times, the chip's latency timer) runs on its own clock: the
// host's pace unless scaled or, on a manual clock, moved by a test.
//   option "values: fixed | self-describing | demo"
//   keys, set and get:
//     "values"            0 fixed codes, 1 self-describing, 2 demo sines
//     "code0".."code15"   raw code of an input in fixed mode (0x8000)
//     "di"                the two digital inputs (0-3)
//     "counter0", "counter1"
//     "manual_clock"      1: module time moves only by advance_us (0)
//     "clock_scale"       module time per host time, (0, 1000] (1)
//   keys, get only:
//     "do"                the digital output (0 or 1)
//     "status"            the status word (bit 1 overflow, bit 2 rejected)
//     "streaming"         1 while records are produced
//     "records"           records produced since the last start, dropped ones included
//     "records_dropped"   of those, the ones the module lost: due while the
//                         host's queue (64 KiB) had no room for them or no
//                         handle was open
//     "first_dropped_record"  the number of the first one lost (0 = the first
//                         record since the start); -1 none
//     "dropped_requests"  requests thrown away as malformed or unknown
//     "record_rate"       records per second of the stream's timer, by the
//                         module's clock (0 while not streaming)
//     "module_time_us"    module time since power-up
//   test keys, set:
//     "split_seed"        s > 0: what the module sends is cut at random bytes
//                         (seeded with s): the rest lands two host looks
//                         (D2XX calls on the interface) later, or once the
//                         chip's latency timer runs out; 0: whole
//     "latency_ms"        the chip's latency timer, 2-255 (16, as FTDI ships it)
//     "advance_us"        t: moves a manual clock t microseconds on
//   fault keys, set (each applies once):
//     "overflow"              1: sets status bit 1 now
//     "drop_next_reply"       1: the next reply is never sent
//     "wrong_next_reply"      1: the next reply echoes another command byte
//     "cut_next_reply"        k: only the first k bytes of the next reply are sent
//     "delay_next_reply_ms"   t: the next reply comes t ms (module time) late
//     "reject_next_config"    1: the next configuration upload is rejected
//     "alter_next_readback"   1: the next read-back says one more input;
//                             2: it gives counter 0 a presence flag of 2
//     "mute_stream"           1: the stream (the next one when none runs)
//                             sends no more records and says nothing;
//                             requests are still answered
//   violations (see abort_on_violation): a byte below 0x80 where a request
//   should begin, a dropped request, a status value with its upper bytes
//   set, a setup whose positions from the count on are not their own input
//   in range 0
#include <memory>

#include "module_model.h"

namespace sim {

std::unique_ptr<ModuleModel> create_weno8257(const ModuleSetup& setup);
std::unique_ptr<ModuleModel> create_weno8257a(const ModuleSetup& setup);
std::unique_ptr<ModuleModel> create_weno8257e(const ModuleSetup& setup);
std::unique_ptr<ModuleModel> create_weno8257ca(const ModuleSetup& setup);
std::unique_ptr<ModuleModel> create_weno8257ce(const ModuleSetup& setup);
std::unique_ptr<ModuleModel> create_weno8257da(const ModuleSetup& setup);
std::unique_ptr<ModuleModel> create_weno8257de(const ModuleSetup& setup);
std::unique_ptr<ModuleModel> create_weno8283ca(const ModuleSetup& setup);
std::unique_ptr<ModuleModel> create_weno8283ce(const ModuleSetup& setup);

} // namespace sim
