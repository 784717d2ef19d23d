#pragma once
// Settling delays (microseconds) that a device waits before a conversion: the
// parameters that hold them and the check of their values. The hardware holds
// each in 7 bits: anything outside 0-127 would wrap.
#include <vector>

#include "core/error.h"

// The delay after the external multiplexer switches to another group.
constexpr int multiplexer_delay_parameter = 70;
// The delay of input range r is parameter 71 + r; a family has as many as it has ranges.
constexpr int first_range_delay_parameter = 71;

constexpr int range_delay_parameter(int range) { return first_range_delay_parameter + range; }

// One of the range delays 71 .. 70 + range_count.
constexpr bool is_range_delay_parameter(int id, int range_count) {
    return id >= first_range_delay_parameter && id < first_range_delay_parameter + range_count;
}

// The multiplexer delay or one of the range delays.
constexpr bool is_delay_parameter(int id, int range_count) {
    return id == multiplexer_delay_parameter || is_range_delay_parameter(id, range_count);
}

// The multiplexer delay, then the range delays, in the order of their ids.
inline std::vector<int> delay_parameters(int range_count) {
    std::vector<int> ids{multiplexer_delay_parameter};
    for (int r = 0; r < range_count; ++r) ids.push_back(range_delay_parameter(r));
    return ids;
}

constexpr double largest_settling_delay_us = 127.0;

// Error 11 unless 0 <= microseconds <= 127 (NaN included).
inline void check_settling_delay(double microseconds) {
    if (!(microseconds >= 0.0 && microseconds <= largest_settling_delay_us)) throw Error(11);
}
