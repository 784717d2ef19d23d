#pragma once
// Model "mrh": the four MRH digital I/O cards, MRH-4552 (0x101) and MRH-4852
// (0x102) behind an OX9162 bridge, MRH-4553C (0x302) and MRH-4853C (0x304)
// behind an OX952. Up to six 8-bit data registers at 4r (r = 0..5), each with
// pins, an output latch and a direction; the direction register; the interval
// timer and interrupt registers (see timer_irq_block.h). No model thread: the
// timer runs at its scheduled card times when the card is next touched.
//
//   0, 4 .. 20   data register r at 4r: reads the pins of an input, the latch
//                of an output, and changes nothing; a write sets the latch,
//                which the card drives only while the register is an output
//   128          directions: bit r makes register r an output where the card
//                lets it choose; reads back
//   512          interrupt mask (write), status (read)
//   516          interrupt acknowledge (write-1-to-clear; reads 0)
//   520          timer period in ms (1..255, 0 stops)
//   524          interrupt enable (stored; bit 0x80 gates nothing modelled)
// Any other offset reads 0 and takes writes without effect; the OX952's UART
// window reads 0 and takes writes without effect too.
//
// Data registers of each card:
//   MRH-4552   0..3 follow bits 0..3; 4 and 5 absent
//   MRH-4553C  0..5 follow bits 0..5
//   MRH-4852   0 and 2 inputs, 1 and 3 outputs (128 is stored and ignored); 4 and 5 absent
//   MRH-4853C  0 output, 1 input, 2..5 follow bits 2..5 (bits 0 and 1 ignored)
// An absent register reads 0; writes to it are counted (absent_writes).
//
// Fixture options (all optional):
//   signal: fixed | self-describing | walking            (fixed)
//       fixed: the pins stay as set (options pins<r>, keys pins:<r>)
//       self-describing: at every timer expiry the pins of register r become
//           (r << 5) | (tick index & 0x1F)
//       walking: the pins of register r are 1 << ((s + r) % 8), s the number
//           of whole 100 ms of card time
//   pins0 .. pins5 (0..255)                               (0)
//   wire: "<out>-><in>", e.g. "0->1": while register <out> drives, its value
//       is the pins of register <in>; otherwise <in> keeps its own signal
//   clock_scale, manual_clock                             (1, 0)
//
// Keys (zk_sim_set / zk_sim_get):
//   pins:<r>          the pins of register r (refused while walking)   set, get
//   latch:<r>         the output latch of register r                  get
//   driven:<r>        what register r drives; -1 while an input       get
//   directions        register 128                                    get
//   signal            0 fixed, 1 self-describing, 2 walking           set, get
//   absent_writes     writes to absent data registers                 get
//   clock_scale       card time runs this many times faster           set, get
//   manual_clock      1: card time moves only by advance_us           set, get
//   advance_us        runs the card this long (manual clock)          set
//   card_time_us      the card's clock                                get
//   and the keys of the timer and interrupt block (timer_irq_block.h): raise,
//   period, mask, pending, enable, expiries, missed_ticks, missed_ticks_taken,
//   tick_index, status_reads, ack_latency_median_us, ack_latency_p99_us,
//   ack_latency_max_us
//   stall_offset, stall_ms, stall_count, stall_release   the stall knob
//                     (access_stall.h); offset 516 (the acknowledge) by default
#include <memory>

#include "card_model.h"

namespace sim {

std::unique_ptr<CardModel> create_mrh(const CardSetup& setup);

} // namespace sim
