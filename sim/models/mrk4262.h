#pragma once
// Model "mrk-4262": the MRK-4262C (0x214) and MRK-4262E (0x216) counter cards
// behind an OX952 bridge. 24 wrapping 32-bit counters that count pulses while
// enabled and are read one at a time through a select register, four input
// ports, two output latches, the interval timer and interrupt registers, and
// the microcontroller behind the UART window (mrk_card.h, mcu_uart.h).
// No model thread: timer expiries happen at their card times when the card is
// next touched.
//
// Register window (byte registers):
//   0, 944, 948, 952     input ports 0..3: their pins
//   4, 928               output latches 0 and 1, read back
//   512, 516, 520        write: enable bits 0..7, 8..15, 16..23 (bit k:
//                        counter k counts)
//   512, 516, 520, 524   read: the 32-bit value latched by the last 544 write,
//                        lowest byte first
//   528, 532, 536        write: clears the counters whose bits (0..7, 8..15,
//                        16..23) are set; read 0
//   544                  write: selects counter k and latches its value (k of
//                        24 and up latches 0); reads back
//   384, 388, 396, 1008  interrupt mask/status, acknowledge, enable, timer period
//   1016, 1020           firmware type and version (24 and 20)
// Any other offset reads 0 and takes writes without effect.
//
// Fixture options (all optional):
//   signal: fixed | self-describing                        (fixed)
//       fixed: counters move only by pulses:<k>, pins only by pins:<p>
//       self-describing: at each timer expiry every enabled counter k gets
//           k + 1 pulses and the pins of port p become (p << 6) | (tick & 0x3F),
//           tick the expiry's index (timer_irq_block.h)
//   pins0 .. pins3 (0..255)                                (0)
//   mcu_text, clock_scale, manual_clock (mrk_card.h)
// The microcontroller's default text (six lines of 16 characters):
//   "MRK-4262C       " (or "MRK-4262E       "), "FW 24.20        ",
//   "SN 00000001     ", "VIRTUAL CARD    ", then two lines of spaces.
//
// Keys (zk_sim_set / zk_sim_get):
//   pins:<p>          the pins of input port p (0..3)               set, get
//   count:<k>         counter k (0..23)                             get
//   pulses:<k>        adds pulses; counted only while k is enabled  set
//   enables           the 24 enable bits                            get
//   selected          the byte last written to 544                  get
//   signal            0 fixed, 1 self-describing                    set, get
//   and the keys of both MRK cards (mrk_card.h): firmware_type,
//   firmware_version, output:<n>, clock keys, the UART and microcontroller
//   keys and the timer and interrupt block's keys.
#include <memory>

#include "card_model.h"

namespace sim {

std::unique_ptr<CardModel> create_mrk4262(const CardSetup& setup);

} // namespace sim
