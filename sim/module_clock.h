#pragma once
// Model time of a USB module in nanoseconds since power-up. Unlike a card's
// clock it also says when a model time comes in host time, so blocked reads
// wake for it.
//
// Keys a model hands to it: those of the paced clock.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>

#include "clock.h"
#include "paced_clock.h"

namespace sim {

class ModuleClock : public PacedClock {
public:
    explicit ModuleClock(Time power_up) : PacedClock(power_up) {}

    // Model time at host time now; a manual clock answers its own.
    int64_t at(Time now) {
        look(now);
        if (manual_) return now_ns_;
        now_ns_ = std::max(now_ns_, paced_ns(now));
        return now_ns_;
    }

    // The host time at which model time t comes; none on a manual clock.
    std::optional<Time> host_time(int64_t t) const {
        if (manual_) return std::nullopt;
        return paced_host_time(t);
    }

    // Takes one of the clock's keys; false for any other key.
    bool set(std::string_view key, double value) {
        if (key == "manual_clock") set_manual(value);
        else if (key == "clock_scale") set_scale(value);
        else if (key == "advance_us") advance_us(value);
        else return false;
        return true;
    }

    void advance_us(double microseconds) { now_ns_ += advance_ns(microseconds); }
};

} // namespace sim
