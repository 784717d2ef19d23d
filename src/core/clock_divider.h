#pragma once
// Rates made by dividing a clock by a whole number. A family that runs at
// clock / divider takes its divider and the rate it hands back from here, so
// that a rate handed back selects the divider it came from again and the
// rate rule gives the same answer twice.
#include "zorek_lyn36.h"

// The divider d within [min_divider, max_divider] whose rate clock_hz / d is
// the nearest at or above frequency (the quotient truncated; a quotient a
// rounding error below a whole number is that number). NaN, zero and
// negative rates give max_divider, the slowest; infinity gives min_divider.
// When the limits cross, max_divider wins: the rate never falls below the
// slowest the caller allows.
zk_u32 clock_divider(double clock_hz, double frequency, zk_u32 min_divider, zk_u32 max_divider);

// The smallest divider whose rate is not above fastest_hz (1 when any rate
// is; 0xFFFFFFFF when none is).
zk_u32 divider_not_faster_than(double clock_hz, double fastest_hz);

// The largest divider up to max_divider whose rate is not below slowest_hz
// (max_divider when any is; 1 when none is).
zk_u32 divider_not_slower_than(double clock_hz, double slowest_hz, zk_u32 max_divider);
