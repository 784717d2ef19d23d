#pragma once
// Model "mrk-4959": the MRK-4959C (0x210) and MRK-4959E (0x212) counter cards
// behind an OX952 bridge. Three 24-bit wrapping up-counters that count pulses
// while gated, one input port, two output latches, a sampling unit that
// captures records into an on-card memory at 25 MHz / divider, the interval
// timer and interrupt registers, and the microcontroller behind the UART
// window (mrk_card.h, mcu_uart.h). No model thread: records and timer
// expiries happen at their card times when the card is next touched.
//
// Register window (byte registers; 24-bit values in three cells, lowest
// first; c = counter 0..2):
//   0               input pins
//   4, 928          output latches 0 and 1, read back
//   256, 272, 288   the oldest waiting record: counter 0, 1, 2 (24 bit)
//   304             its value (24 bit): record k of a run holds k
//   320             its input pins; reading 320 removes the record (with none
//                   waiting all five read the record removed last)
//   336 / 340       writing 1 to 336 latches the number of waiting records
//                   (16 bit); 336 reads its low byte, 340 its high byte
//   352             write 0: stops sampling, empties the memory, clears the
//                   end flag; 0x81 or 0x82: a run starts at the write with the
//                   divider then in 368..376, numbers its records from 0 and
//                   clears the end flag (waiting records stay; a run going on
//                   ends); 0x81/0x82 with divider 0 and any other value are
//                   ignored and counted. Reads 0x80 after the card ended a
//                   run, else 0
//   368..376        divider (24 bit), read back
//   400             stored, read back (bit 6 is a status the card reports)
//   404, 916        strobes: taken, read 0
//   512 + 128c      write: preset (24 bit); read: the live count; reading the
//                   low cell snapshots the two higher ones, which then read
//                   the snapshot (no tearing)
//   528 + 128c      latched value (24 bit): written by the host or by 900
//   544, 560 + 128c (24 bit), 624 + 128c, 904, 912, 920, 932   stored, read back
//   896             bits 0..2 gate counters 0..2; bits 4..6 stored; reads back
//   900             bit c latches counter c into 528 + 128c, then bit 4 + c
//                   loads its preset into it; 0 does nothing; reads 0
//   384, 388, 396, 1008   interrupt mask/status, acknowledge, enable, timer period
//   1016, 1020      firmware type and version (23 and 7)
// Any other offset reads 0 and takes writes without effect.
//
// Records: record k of a run is due at t_run + (k + 1) * divider / 25 MHz of
// card time and captures the three counters, the value k and the input pins.
// A record due while the memory is full is lost, counted, and ends the run
// (352 then reads 0x80); end_after n ends a run once it has made n records.
//
// Fixture options (all optional):
//   signal: self-describing | realistic                    (self-describing)
//       self-describing: as record k is captured, each gated counter c first
//           gets c + 1 pulses and the pins become k & 0xFF, so with gates set
//           from the start record k holds preset + (c + 1)(k + 1)
//       realistic: gated counter c counts at rate<c> pulses per second
//   rate0, rate1, rate2 (pulses/s)                         (1000, 10000, 100000)
//   memory_records (1..65535)                              (65535)
//   pins (0..255)                                          (0)
//   mcu_text, clock_scale, manual_clock (mrk_card.h)
// The microcontroller's default text (six lines of 16 characters):
//   "MRK-4959C       " (or "MRK-4959E       "), "FW 23.7         ",
//   "SN 00000001     ", "VIRTUAL CARD    ", then two lines of spaces.
//
// Keys (zk_sim_set / zk_sim_get):
//   pins              the input pins                                set, get
//   count:<c>         the live count                                get
//   preset:<c>, latched:<c>   the 24-bit registers 512, 528 + 128c get
//   pulses:<c>        adds pulses; counted only while c is gated    set
//   gates             bits 0..2 of 896                              get
//   stored:<offset>   a stored register (368..376, 400, 544..552 and
//                     560..568 + 128c, 624 + 128c, 896, 904, 912, 920, 932)  get
//                     400, 624 + 128c and 912 also                  set
//   divider           the 24-bit value in 368..376                  get
//   run_mode          0 stopped or ended, else 0x81 or 0x82         get
//   records_waiting   records in the memory                         get
//   records_made, records_lost   records captured and lost since the card was made  get
//   ignored_commands  writes to 352 that were ignored               get
//   end_after         a run ends after this many records (0: never) set, get
//   signal            0 self-describing, 1 realistic               set, get
//   and the keys of both MRK cards (mrk_card.h): firmware_type,
//   firmware_version, output:<n>, clock keys, the UART and microcontroller
//   keys and the timer and interrupt block's keys.
#include <memory>

#include "card_model.h"

namespace sim {

std::unique_ptr<CardModel> create_mrk4959(const CardSetup& setup);

} // namespace sim
