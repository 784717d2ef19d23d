#pragma once
// Model time: the monotonic clock.
#include <chrono>
#include <cstdint>

namespace sim {

using Clock = std::chrono::steady_clock;
using Time = Clock::time_point;

inline int64_t nanoseconds_of(Time time) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
}

} // namespace sim
