#pragma once
// Model "mrv": the twelve MRV analog cards behind an OX9162 bridge (device ids
// 0x141 to 0x152): input byte, output latch, two DACs on the AS models, the
// counter-mode register and the card's MPU, which scans a channel list into a
// paged sample memory (256 bytes or 64 KiB) or into single-scan result cells.
// No model thread: every event runs at its scheduled card time when the card
// is next touched.
//
// Each register is read or written only as the card's map allows: 0 read;
// 4, 128-140, 512 and 520 write; 516 and 528 read; 532 reads the address's
// high byte and writes the page; 1024-2044 (the selected RAM page) both ways.
// Any other access, to these offsets or to any other, is a violation
// (zk_sim_violations). The page register keeps what is written on every card;
// the 256-byte cards show the same memory on every page. A mode command other
// than stop is a violation unless the host set control-block cell 41 (offset
// 1188) to 1 since the previous mode command, before any delay cell (42-48).
// The mode command latches cells 0-49, counter settings (cells 36 + 2k, low
// then high byte) included.
//
// Fixture options (all optional):
//   signal: self-describing | realistic | fixed        (realistic)
//       self-describing: analog word = (entry byte << 8) + scan index,
//       counter k = its setting + scan index + k * 0x8000 (16 bits each: a
//       gap of any number of scans below 65536 shows)
//   waveform: sine | ramp, amplitude (V), frequency_step (Hz: input i runs at
//       (i + 1) * step)                                 (sine, 4, 1)
//   counter0_rate, counter1_rate (pulses/s)             (1000, 10000)
//   input_byte (0..255)                                 (0)
//   ao_jumper: unipolar | bipolar (0..5 V or +-5 V; bipolar only on the
//       MRV-4667AS, MRV-4267AS and MRV-4367AS)          (unipolar)
//   and the knobs below by their key (init_time_us, init_never_ends, init_fails,
//   single_scan_never_ends, unstable_address, mid_word_pause, clock_scale,
//   manual_clock)
//
// Keys (zk_sim_set / zk_sim_get):
//   input_byte               the byte register 0 reads              set, get
//   signal                   0 self-describing, 1 realistic, 2 fixed set, get
//   fixed_input:<i>, fixed_counter:<k>  raw words of the fixed mode  set, get
//   counter_rate:<k>         pulses per second                      set, get
//   pulses:<k>               adds pulses to counter k               set
//   ao_jumper                0 unipolar, 1 bipolar                  set, get
//   output_latch, counter_modes, page, address, status              get
//   dac_code:<k>, dac_volts:<k>   what DAC k outputs                get
//   mpu_mode                 the mode of the last mode command (0 stopped)  get
//   block:<c>                cell c (0..49) of the latched control block    get
//   ram:<a>                  byte a of the card RAM                 get
//   scans, dropped_triggers, lost_words, ignored_starts   counts    get
//   run_scans                whole scans the MPU wrote into the sample
//                            memory since the last mode command     get
//   first_lost_scan          index (0 = the first since the mode command)
//                            of the first scan a word of which the MPU
//                            wrote over before the host read it; -1 none  get
//   card_time_us             the card's clock                       get
// Knobs:
//   init_time_us             time the MPU initialises (200)         set, get
//   init_never_ends          1: status bit 2 never clears           set, get
//   init_fails               1: every initialisation fails          set, get
//   single_scan_never_ends   1: status bit 0 never clears           set, get
//   unstable_address         1: register 532 differs on every read  set, get
//   mid_word_pause           1: a word's high byte follows its low byte
//                            half an entry time later               set, get
//   stall_offset, stall_ms, stall_count, stall_release   the stall knob
//                            (access_stall.h); offset 528 by default
//   clock_scale              card time runs this many times faster  set, get
//   manual_clock             1: card time moves only by advance_us  set, get
//   advance_us               runs the card this long (manual clock) set
//   trigger                  that many external triggers now        set
#include <memory>

#include "card_model.h"

namespace sim {

std::unique_ptr<CardModel> create_mrv(const CardSetup& setup);

} // namespace sim
