#pragma once
// The information items every family describes itself with, by name. The
// label of item x is item label_of(x).
namespace item {

constexpr int irq_timer_max_frequency = 1001;
constexpr int irq_timer_min_frequency = 1002;
constexpr int counters = 1201;           // counters outside the channel list
constexpr int counter_valid_bits = 1203;
constexpr int input_ports = 1301;        // DI ports
constexpr int input_port_valid_bits = 1303;
constexpr int analog_outputs = 1501;
constexpr int analog_output_valid_bits = 1503;
constexpr int output_ports = 1701;       // DO ports
constexpr int output_port_valid_bits = 1703;
constexpr int max_scan_frequency = 2001; // hertz
constexpr int min_scan_frequency = 2002; // hertz
constexpr int max_channels = 2010;       // entries of the channel list
constexpr int analog_inputs = 2101;      // inputs of the channel list
constexpr int analog_input_valid_bits = 2103;
constexpr int input_ranges = 2110;       // ranges an input entry may name
constexpr int first_input_range = 2111;  // 2111 + 2r: minimum of range r, 2112 + 2r: its maximum
constexpr int last_input_range = 2124;
constexpr int scan_counters = 2201;      // counters of the channel list
constexpr int scan_ports = 2301;         // ports of the channel list

constexpr int label_offset = 10000;
constexpr int label_of(int id) { return id + label_offset; }

} // namespace item
