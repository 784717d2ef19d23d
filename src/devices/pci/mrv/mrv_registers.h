#pragma once
// The register window of the MRV analog cards (OX9162 BAR4): byte registers,
// one per 32-bit cell, named by their offset. "Pair" registers hold a 16-bit
// value, low byte at the offset and high byte at offset + 4.
#include "zorek_lyn36.h"

namespace mrv {

// Ports and outputs.
constexpr zk_u32 input_port = 0;    // the 8-bit input port
constexpr zk_u32 output_port = 4;   // the 8-bit output port
constexpr zk_u32 analog_output = 128; // pair per output, stride 8: the DAC's raw code

// The MPU.
constexpr zk_u32 single_scan_start = 512; // writing 1 starts one scan of the programmed list
constexpr zk_u32 mpu_status = 516;        // status bits below
constexpr zk_u32 counter_mode = 520;      // bits 1-0 counter 0, bits 3-2 counter 1
constexpr zk_u32 mpu_address_low = 528;   // the MPU's next write address in the sample memory
constexpr zk_u32 mpu_address_high = 532;  // reads the address's high byte...
constexpr zk_u32 page_select = 532;       // ...writes select the page shown in the page window

constexpr zk_u32 status_single_scan_busy = 0x01;
constexpr zk_u32 status_initialising = 0x04;
constexpr zk_u32 status_initialisation_failed = 0x08;

// The page window: cell c of the selected 256-byte page of card RAM. Page 0
// also holds the control block and the single-scan results below, so they are
// written only with page 0 selected and the MPU stopped.
constexpr zk_u32 page_window = 1024;
constexpr zk_u32 page_bytes = 256;

// Control block (write only: cells the MPU may overwrite are never read back).
constexpr zk_u32 channel_list = 1024;         // 32 entries: (range * 32 + input) mod 256
constexpr int channel_list_cells = 32;
constexpr zk_u32 analog_entry_count = 1152;   // analog entries in the list
constexpr zk_u32 counter_enable_mask = 1156;  // bit k: counter k follows the analog entries
constexpr zk_u32 scan_divider = 1160;         // pair: divider of the 2 MHz scan clock
constexpr zk_u32 counter_setting = 1168;      // pair per counter, stride 8
constexpr zk_u32 mpu_mode = 1184;             // the mode command; 0 stops the MPU
constexpr zk_u32 programming_start = 1188;    // set to 1 before the delays
constexpr zk_u32 multiplexer_delay = 1192;    // external multiplexer delay, microseconds
constexpr zk_u32 range_delay = 1196;          // one cell per input range, microseconds
constexpr zk_u32 averaging_switch = 1220;     // MRV-4367: 1 averages every conversion

// Single-scan results (page 0).
constexpr zk_u32 single_scan_result = 1536;   // pair per analog entry, stride 8
constexpr zk_u32 single_scan_counter = 1856;  // pair per counter, stride 8

// MPU mode commands; the continuous modes carry the card's memory bits.
constexpr zk_u32 mode_stop = 0x00;
constexpr zk_u32 mode_single_scans = 0x40;
constexpr zk_u32 mode_timed = 0x80;     // scans paced by the scan divider
constexpr zk_u32 mode_external = 0xC0;  // scans on the card's own trigger

constexpr double scan_clock_hz = 2000000.0;
constexpr zk_u32 max_scan_divider = 0xFFFF;

} // namespace mrv
