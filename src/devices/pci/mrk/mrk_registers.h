#pragma once
// The register windows of the MRK counter cards: byte registers, one per
// 32-bit cell, wider values in consecutive cells lowest first.
#include "zorek_lyn36.h"

namespace mrk {

// Both families.
constexpr zk_u32 input_port_0 = 0;
constexpr zk_u32 output_port_0 = 4;
constexpr zk_u32 output_port_1 = 928;
constexpr zk_u32 timer_period = 1008;   // milliseconds, 1..255; 0 stops the timer
constexpr zk_u32 irq_mask = 384;        // written: the sources; read: the pending status
constexpr zk_u32 irq_status = 384;
constexpr zk_u32 irq_acknowledge = 388; // write the seen bits to clear them
constexpr zk_u32 irq_enable = 396;      // 0x80: the card may raise its interrupt line
constexpr zk_u32 timer_irq_bit = 0x10;

} // namespace mrk

namespace mrk4959 {

constexpr zk_u32 counters = 3;
constexpr zk_u32 max_value = 0xFFFFFF; // 24-bit counters, presets and record values

// The record memory: the oldest waiting record; reading 320 takes it away.
constexpr zk_u32 record_counter_0 = 256; // 24 bit, counter c at 256 + 16c
constexpr zk_u32 record_counter_stride = 16;
constexpr zk_u32 record_value = 304;     // 24 bit: the record's number
constexpr zk_u32 record_port = 320;      // the input port byte
constexpr zk_u32 record_count = 336;     // write 1 latches the waiting count, read 16 bit
constexpr zk_u32 sampling_control = 352; // write: the command below; read: bit 7 = the card ended the run
constexpr zk_u32 sampling_divider = 368; // 24 bit: 25 MHz / divider records per second

constexpr zk_u32 sampling_stopped = 0x00; // also empties the record memory
constexpr zk_u32 sampling_run = 0x81;
constexpr zk_u32 sampling_run_timed = 0x82;
constexpr zk_u32 sampling_ended = 0x80;
constexpr double divider_clock_hz = 2.5e7;
constexpr zk_u32 max_divider = 0xFFFFFF;
constexpr zk_u32 records_per_pass = 1024;

// Counter c's registers at offset + 128c.
constexpr zk_u32 counter_stride = 128;
constexpr zk_u32 counter_value = 512;   // 24 bit: write the preset, read the live count
constexpr zk_u32 counter_latched = 528; // 24 bit
constexpr zk_u32 counter_command_1 = 544; // 24 bit, written by command kind 1
constexpr zk_u32 counter_command_2 = 560; // 24 bit, written by command kind 2
constexpr zk_u32 counter_status = 624;

constexpr zk_u32 run_register = 896;     // 24 bit: bit c runs counter c, bit 4 + c its command-9 flag
constexpr zk_u32 counter_command = 900;  // bit c latches counter c, bit 4 + c loads its preset
constexpr zk_u32 latch_all = 0x07;
constexpr zk_u32 status_bits = 912;      // bits c and 4 + c: command kinds 3 and 4
constexpr zk_u32 strobe_bits = 916;      // bits c and 4 + c: command kinds 5 and 6
constexpr zk_u32 irq_mask_high = 920;    // interrupt mask, second byte
constexpr zk_u32 option_bits = 932;      // bits c and 4 + c: command kinds 7 and 8
constexpr zk_u32 status_flag = 400;      // bit 6: command kind 12, counter status item 4
constexpr zk_u32 status_strobe = 404;    // 0x40 by command kind 13
constexpr zk_u32 flag_bit = 0x40;

constexpr zk_u32 firmware_type = 23;
constexpr zk_u32 firmware_version = 7;

} // namespace mrk4959

namespace mrk4262 {

constexpr zk_u32 counters = 24;
constexpr zk_u32 all_counters = 0xFFFFFF;
constexpr zk_u32 input_port_1 = 944; // inputs 1..3 at 944 + 4(p - 1)
constexpr zk_u32 counter_enable = 512; // write 24 bit: bit k counts
constexpr zk_u32 counter_value = 512;  // read 32 bit: the counter selected at 544
constexpr zk_u32 counter_clear = 528;  // write 24 bit: bit k clears counter k
constexpr zk_u32 counter_select = 544;

constexpr zk_u32 firmware_type = 24;
constexpr zk_u32 firmware_version = 20;

} // namespace mrk4262
