#pragma once
// The register window of the MRV-4267C cards (OX952 BAR11): byte registers,
// one per 32-bit cell; "pair" values are 16 bits in two cells, "32-bit"
// values four cells, lowest byte first.
#include "zorek_lyn36.h"

namespace mrv4267c {

// Ports and outputs.
constexpr zk_u32 input_port_0 = 0;
constexpr zk_u32 output_port = 4;
constexpr zk_u32 input_port_1 = 8;
constexpr zk_u32 analog_output = 64;   // pair per output, stride 8: the converter's 16-bit code
constexpr zk_u32 compat_setting = 128; // pair per counter, stride 8: its setting in compatibility mode
constexpr zk_u32 compat_counter_modes = 144; // bits 1-0 counter 0, bits 3-2 counter 1
constexpr zk_u32 compat_switch = 148;        // 1: the card behaves as its OX9162 counterpart

// The scan engine and its FIFO.
constexpr zk_u32 fifo_count = 416;      // write 1 latches the fill level, then read as a pair
constexpr zk_u32 fifo_data = 428;       // the next byte of the continuous acquisition
constexpr zk_u32 scan_control = 448;    // write: the command below; read: the status bits below
constexpr zk_u32 single_scan = 452;     // write 1 starts one scan; bit 0 while it runs
constexpr zk_u32 single_data = 456;     // the next byte of the single scan
constexpr zk_u32 list_selector = 488;   // what the next writes to the list port mean
constexpr zk_u32 list_port = 496;       // 32-bit: a list entry, the length - 1, or the divider

constexpr zk_u32 control_stop = 0;
constexpr zk_u32 control_timed = 2;
constexpr zk_u32 control_triggered = 3;
constexpr zk_u32 control_single = 5;
constexpr zk_u32 status_start_refused = 0x01;
constexpr zk_u32 status_overflow = 0x08;
constexpr zk_u32 single_busy = 0x01;

constexpr zk_u32 select_entries = 0x00;
constexpr zk_u32 select_length = 0xC0;
constexpr zk_u32 select_divider = 0xC1;

// List entries: bits 31-24 the settling delay in microseconds, 23-16 the
// setting, 15-0 what is scanned.
constexpr zk_u32 entry_counter = 0x100;        // + k
constexpr zk_u32 entry_compat_counter = 0x1F0; // + k: its low 16 bits
constexpr zk_u32 entry_ports = 0x200;          // both input ports
constexpr zk_u32 entry_value = 0x300;          // the card's 32-bit scan number
constexpr zk_u32 max_delay_byte = 255;
constexpr zk_u32 extra_settling_bit = 0x80;    // in an analog setting: 20 us more

constexpr double scan_clock_hz = 25e6;
constexpr zk_u32 max_divider = 0xFFFFFF;

// Counters: 32-bit values at offset + 32k.
constexpr zk_u32 counter_stride = 32;
constexpr zk_u32 counter_value = 512;   // read: the count; write: the preset
constexpr zk_u32 counter_view = 528;    // view 1: the value to cache; view 0: the status byte
constexpr zk_u32 output_enables = 768;  // bit k: counter k's output
constexpr zk_u32 output_value = 772;
constexpr zk_u32 load_presets = 776;    // bit k: counter k := its preset
constexpr zk_u32 capture = 780;         // bit k: counter k's value into its cache cell
constexpr zk_u32 view_select = 800;     // 1 values, 0 status bytes
constexpr zk_u32 view_values = 1;
constexpr zk_u32 view_status = 0;
constexpr zk_u32 capture_all = 0xFF;

// The interval timer and the interrupt block.
constexpr zk_u32 timer_period = 1008;
constexpr zk_u32 irq_mask = 384;
constexpr zk_u32 irq_status = 384;
constexpr zk_u32 irq_acknowledge = 388;
constexpr zk_u32 irq_enable = 396;
constexpr zk_u32 timer_irq_bit = 0x10;

} // namespace mrv4267c
