#include "core/clock_divider.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double largest_divider = std::numeric_limits<zk_u32>::max();

// clock / (clock / d) may come back a few units of the last place off d:
// a quotient that close to a whole number is that number.
double snapped(double quotient) {
    const double nearest = std::round(quotient);
    return std::abs(quotient - nearest) <= 1e-12 * nearest ? nearest : quotient;
}

// Clamped as a double first: a tiny rate would overflow any integer.
zk_u32 whole(double divider, double lowest, double highest) {
    return static_cast<zk_u32>(std::min(std::max(divider, lowest), highest));
}

} // namespace

zk_u32 clock_divider(double clock_hz, double frequency, zk_u32 min_divider, zk_u32 max_divider) {
    if (std::isnan(frequency) || frequency <= 0.0) return max_divider;
    const double quotient = std::trunc(snapped(clock_hz / frequency));
    return std::min(whole(quotient, min_divider, largest_divider), max_divider);
}

zk_u32 divider_not_faster_than(double clock_hz, double fastest_hz) {
    if (std::isnan(fastest_hz) || fastest_hz <= 0.0) return std::numeric_limits<zk_u32>::max();
    return whole(std::ceil(snapped(clock_hz / fastest_hz)), 1.0, largest_divider);
}

zk_u32 divider_not_slower_than(double clock_hz, double slowest_hz, zk_u32 max_divider) {
    if (std::isnan(slowest_hz) || slowest_hz <= 0.0) return max_divider;
    return std::min(whole(std::floor(snapped(clock_hz / slowest_hz)), 1.0, largest_divider), max_divider);
}
