#pragma once
// Model "mrv4267c": the MRV-4267CL (0x240), MRV-4267CS (0x242) and MRV-4267CE
// (0x244) analog cards behind an OX952 bridge: two input ports, an output
// port, two 16-bit analog outputs on the CS, two 32-bit counters with presets,
// caches and status bytes, the compatibility switch, the interval timer and
// interrupt registers (timer_irq_block.h) and the scan engine, which scans a
// channel list of 32-bit entries into a byte FIFO or, one scan at a time, into
// the single-scan queue (mrv4267c_scan.h). No model thread: every entry end
// and timed start runs at its card time (40 ns ticks of the 25 MHz scan clock)
// when the card is next touched, and emits every byte then due.
//
// Register window (byte registers; "32-bit" = four cells lowest byte first,
// taken when the top cell is written; a commit whose three lower cells were
// not all rewritten since the last one still commits and is counted):
//   0 / 8            input port 0 / 1 (writes ignored)
//   4, 144, 148, 488, 768, 772, 800   read back what was written: output
//                    port, counter modes and compatibility switch (bit 0: on)
//                    of the counterpart card, list selector, output enables,
//                    output value, view
//   64 + 8k / 68 + 8k   analog output k, code low / high byte (CS only: the
//                    CL and CE read 0 there and ignore writes)
//   128 + 8k / 132 + 8k counter k's setting for the counterpart card, read back
//   416 / 420        the latched FIFO fill level, low / high byte; 416 := 1
//                    latches min(bytes in the FIFO, 65535)
//   428 / 456        pop a byte of the FIFO / the single-scan queue; empty
//                    reads 0 and counts an underflow
//   448              write: command 0 stop (drops the scan in progress, empties
//                    the FIFO and the single queue, clears bits 0 and 3),
//                    2 timed, 3 triggered, 5 single scans: each start stops
//                    first, then checks the list; any other value is ignored.
//                    Read: bit 0 the last start failed its check, bit 3 the
//                    FIFO lost bytes (both until the next command)
//   452              write 1 in mode 5 with no scan running: one scan; read:
//                    bit 0 while it runs
//   496 .. 508       32-bit list port; a commit means what 488 selects:
//                    0 the next list entry (writing 0 to 488 resets the entry
//                    pointer; a 129th entry sets the list overflow), 0xC0 the
//                    list length - 1, 0xC1 the scan divider (24 bits)
//   512 + 32k        32-bit: reads live counter k; writes preset k
//   528 + 32k        800 = 1: 32-bit, reads cache k, writes aux k; 800 = 0:
//                    the cell at 528 + 32k is status byte k, read and written
//                    (the higher cells read 0 and ignore writes); any other
//                    view reads 0 and ignores writes
//   776 / 780        each set bit k: counter k := preset k / cache k := counter
//                    k; read back
//   384, 388, 396, 1008   interrupt mask/status, acknowledge, enable, timer
//                    period (timer bit 0x10)
// Every other offset reads 0. Writes the card ignores are counted
// (ignored_writes), as are commits to the list port with another selector.
// The UART window reads 0 and counts every access, reads and writes
// (uart_accesses): nothing answers there on these cards.
//
// The start check (commands 2, 3, 5): list length 1..128, at least that many
// entries written since 488 := 0, no list overflow, every entry valid, divider
// at least 1 for commands 2 and 3. Valid entries: analog (bits 15-0 an input
// 0..31, bits 23-16 a setting whose bits 6-0 are a range 0..5, bits 31-24 the
// conversion time in us, at least 1); otherwise bits 31-16 zero and bits 15-0
// 0x100 + k (counter k, 4 bytes; switch off), 0x1F0 + k (its low 16 bits, 2
// bytes; switch on), 0x200 (port 0, then port 1) or 0x300 (the scan index, 4
// bytes). A failed check sets 448 bit 0 and leaves the engine stopped; a start
// that passes restarts the scan index at 0 and forgets the first lost scan;
// with the switch on it loads each counter the list samples with its setting
// for the counterpart card, as that card's counters start.
//
// Scans: command 2 starts scan k at t0 + (k + 1) * divider ticks (t0 the
// command's tick); command 3 one per trigger (key trigger); command 5 one per
// 452 := 1. A timed start or a trigger that falls into a running scan is
// dropped and counted; a 452 := 1 then is an ignored write.
// Analog entries take their delay byte in us, other entries 1 us; an entry's
// bytes enter the FIFO (in mode 5 the single queue) as it ends, low byte
// first. A full FIFO loses the byte, sets bit 3 and takes no byte until the
// next command (so what it holds comes from before the gap), or, with the
// knob fifo_resumes, takes bytes again as soon as it has room (behind the
// gap); the first scan that lost one is recorded. A timed run into a FIFO
// that takes no byte passes its whole scans at once, counted as if each had
// run.
//
// Fixture options (all optional):
//   signal: self-describing | realistic | fixed        (realistic)
//       self-describing: analog word = (input << 11) | (range << 8) |
//           (scan index & 0xFF); both counters count one pulse at every scan
//           start; the 0x300 entry gives the scan index in every signal
//       realistic: even inputs a sine, odd inputs a ramp (4 V, (input + 1) Hz),
//           14 valid bits; counters count at their rates
//       fixed: analog words as fixed_input:<i> holds them
//   fifo_depth (1..65535)                              (32768)
//   ao_jumper: unipolar | bipolar (0..5 V or +-5 V; CS only) (unipolar)
//   counter0_rate, counter1_rate (pulses/s, 0..1e9)   (1000, 10000)
//   input_byte0, input_byte1 (0..255)                  (0, 0)
//   clock_scale, manual_clock                          (1, 0)
//
// Keys (zk_sim_set / zk_sim_get):
//   input:<p>            input port p (0, 1)                     set, get
//   fixed_input:<i>      raw word of input i (0..31), fixed signal  set, get
//   signal               0 self-describing, 1 realistic, 2 fixed  set, get
//   counter_rate:<k>     pulses per second (realistic signal)    set, get
//   pulses:<k>           adds that many pulses to counter k      set
//   counter:<k>, preset:<k>, cache:<k>, status:<k>, aux:<k>      get
//   output_latch, output_enable, output_value, view              get
//   compat, compat_counter_modes, compat_setting:<k>             get
//   ao_code:<k>, ao_volts:<k>   analog output k (CS only)        get
//   ao_jumper            0 unipolar, 1 bipolar                   get
//   list_length, list_entry:<n> (n 0..127, the entry as stored),
//   delay:<n> (its bits 31-24), list_written (entries since 488 := 0),
//   list_overflow, divider                                       get
//   mode                 the command that started, 0 stopped     get
//   status_448           what 448 reads                          get
//   fifo_bytes, single_bytes, fifo_depth                         get
//   fifo_taken           bytes taken through 428 since the card was made  get
//   lost_bytes, dropped_triggers, underflows, ignored_writes,
//   partial_commits, scans, uart_accesses   counts since the card was made  get
//   first_lost_scan      since the last start that passed; -1 none  get
//   trigger              that many external triggers now (only a
//                        triggered run takes them)               set
// Knobs (set, get):
//   refuse_start         1: every start fails its check (448 bit 0)
//   single_never_ends    1: a single scan started meanwhile runs (452 bit 0)
//                        and brings no byte until the next command
//   fifo_resumes         1: an overflowed FIFO takes bytes again once it has
//                        room (the hardware's description leaves this open)
//   overflow_now         set 1: the FIFO overflows at once (bit 3, every
//                        later byte lost, fifo_resumes or not); reads 1
//                        until the next command
//   pause_after_entry, pause_us   entry j (0..127) of every scan that starts
//                        meanwhile is followed by a pause of D us (0..6e7;
//                        0 none); a pause after the last entry lengthens the scan
//   stall_offset, stall_ms, stall_count, stall_release   the stall knob
//                        (access_stall.h); offset 448 by default
//   clock_scale          card time runs this many times faster
//   manual_clock         1: card time moves only by advance_us
//   advance_us           runs the card this long (manual clock)  set
//   card_time_us         the card's clock                        get
//   and the keys of the timer and interrupt block (timer_irq_block.h): raise,
//   period, mask, pending, enable, expiries, missed_ticks, tick_index,
//   ack_latency_median_us, ack_latency_p99_us, ack_latency_max_us
#include <memory>

#include "card_model.h"

namespace sim {

std::unique_ptr<CardModel> create_mrv4267c(const CardSetup& setup);

} // namespace sim
