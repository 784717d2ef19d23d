#pragma once
// Settling delays (microseconds) that a device waits before a conversion. The
// hardware holds each in 7 bits: anything outside 0-127 would wrap.
#include "core/error.h"

constexpr double largest_settling_delay_us = 127.0;

// Error 11 unless 0 <= microseconds <= 127 (NaN included).
inline void check_settling_delay(double microseconds) {
    if (!(microseconds >= 0.0 && microseconds <= largest_settling_delay_us)) throw Error(11);
}
