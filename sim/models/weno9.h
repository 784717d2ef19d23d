#pragma once
// Model "weno-9322" (claims 0xB3C0:0x919F): the WENO-9322 data acquisition
// module, 4 analog inputs in 4 ranges at up to 800000 frames/s, a 4-bit
// digital input and a 2-bit digital output, on two FTDI interfaces.
//
// Interfaces: a module with serial S shows "930S" (control) and "931S" (data),
// described "WENO-9322 A" / "WENO-9322 B", device type 6, locations
// (port << 4) | 1 and | 2.
//
// Control interface: framed requests F8 .. F9, each answered by one reply
// FA .. FB (read: the data; write: empty; E0: information block; E1: text).
// Bytes outside F8 .. F9 are ignored; F8 restarts; a request may span writes.
// A request the module refuses gets an F3 reply: type 1 checksum (index: the
// computed sum), 2 bad packet byte, type, tag or operand count (index: offset
// from F8), 3 address or access refused (index: address), 4 longer than 64
// bytes (index: the length).
//
// Registers (an access must start at a register and stay inside it):
//   0 read 1: DI bits 0-3        1 write 1: DO := value & 3
//   16-19 write 1: range 0-3 of input 0-3
//   24 write 1: input mask, bits 4-7 zero          32 write 1: divider d
//   40 write 1: 1 starts (mask 0 refused; latches mask, d, ranges; no-op
//      while running), 0 stops (the partial block is dropped)
//   41 read 1: bit 0 running, bit 1 blocks dropped (cleared by the read)
//   64 read 1-8: last single reading, inputs 0-3 as 16-bit little-endian words
//   80 write 1: 1 converts all four inputs at their range registers
//   224 write 1: 1 latches both 32-bit counters; 224 / 228 read 1-4: counter 0 / 1
// Other values written to 16-19, 24, 40, 80, 224 are refused (type 3).
//
// Data interface: while 40 = 1, bit mode 0x40 and a handle open, 1040-byte
// blocks: 512 samples (inputs of the mask ascending, frame after frame; frame n
// sampled at t0 + n (d + 1) / 800000 s), then a trailer: bytes 0-3 block
// number (from 0 at the start), 4 sum of the 1024 sample bytes, 5 flags (bit 1:
// blocks were dropped just before this one), 6-15 zero. A block enters the
// host queue (1 MiB) when its last sample is taken; with RTS/CTS (flow 0x0100)
// one that does not fit waits in a 64 KiB module FIFO (63 blocks); beyond that,
// without RTS/CTS, with another bit mode or no handle open, whole blocks are
// dropped (counted, status bit 1). Closing the data handle discards the FIFO.
//
// Values: fixed (code per input), self-describing (input << 14 | range << 12 |
// n & 0xFFF, n = frame index since the start, or for single readings the number
// of earlier single readings), demo (0.9 V sine of 10 (input + 1) Hz).
//
//   options: "values: fixed | self-describing | demo", "di: 0-15",
//            "counter0", "counter1" (0 to 0xFFFFFFFF), "stream_left_running: 0 | 1"
//   keys, set and get:
//     "values"              0 fixed, 1 self-describing, 2 demo
//     "code0".."code3"      code of an input in fixed mode (0x8000)
//     "di"                  digital inputs (0-15)
//     "counter0", "counter1" counters, 32 bits (0x12345678, 0x9ABCDEF0)
//     "stream_left_running" 1: the stream runs now as a 40 := 1 left it (all
//                           four inputs while the mask register is 0); 0: stops it
//     "manual_clock"        1: model time moves only by advance_us (0)
//     "clock_scale"         model time per host time, (0, 1000] (1)
//   keys, get only:
//     "do"                  digital outputs (0-3)
//     "streaming"           1 while 40 = 1
//     "status"              register 41, without clearing it
//     "register_writes"     accepted register writes held (the newest 4096;
//                           set 0 to clear)
//     "register_write<i>"   the i-th held write, oldest first: address * 256 + value
//     "refused_requests"    requests answered with an error (knobs aside)
//     "blocks_produced", "blocks_delivered", "blocks_dropped"
//                           since the last start (produced = delivered +
//                           dropped + waiting in the FIFO or discarded by a close)
//     "module_time_us"      model time since power-up
//   test keys, set:
//     "advance_us"          t: moves a manual clock t microseconds on
//   fault keys, set (reply knobs hit the next reply once; the request itself
//   still takes effect):
//     "reply_missing"       1: the next reply is never sent
//     "reply_late_ms"       t: the next reply comes t ms (model time) late
//     "reply_cut_after"     k: only the first k bytes of the next reply are sent
//     "reply_bad_checksum"  1: the next reply's checksum is one too high
//     "reply_garbage"       n: n bytes 0x55 come before the next reply's FA (0-64)
//     "reply_error_type"    t (1-255): the next reply is an F3 error of type t (0: none)
//     "reply_error_index"   its index (0-65535; 0), read when the reply is made
//     "corrupt_block"       k: the next block numbered k has a checksum one too
//                           high (-1: none)
//     "drop_block"          k: the next block numbered k is dropped if it has
//                           to wait in the FIFO (the host queue has no room, or
//                           a stall); one that goes straight to the host spends
//                           the knob (-1: none)
//     "stall_ms"            t: the data interface sends nothing for t ms (model
//                           time); blocks meanwhile wait in the FIFO or drop
//   violations (see abort_on_violation): bytes outside a request, a request
//   refused with an error reply, bytes written to the data interface
#include <memory>

#include "module_model.h"

namespace sim {

std::unique_ptr<ModuleModel> create_weno9322(const ModuleSetup& setup);

} // namespace sim
