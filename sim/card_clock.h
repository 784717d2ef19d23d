#pragma once
// The clock of a card model without a thread of its own: the model runs its
// events up to the card time the clock names at each access.
//
// Keys a model hands to it: those of the paced clock, and card_time_us (get).
#include <algorithm>
#include <cstdint>
#include <optional>

#include "clock.h"
#include "paced_clock.h"

namespace sim {

class CardClock : public PacedClock {
public:
    CardClock() : PacedClock(Clock::now()) {}

    // The card time to run to at host time now; none when card time has not
    // moved on. A manual clock answers its own time: what is due then runs.
    std::optional<int64_t> target(Time now) {
        look(now);
        if (manual_) return now_ns_;
        const int64_t target = paced_ns(now);
        if (target > now_ns_) return target;
        return std::nullopt;
    }

    // The model has run every event up to card time t.
    void reached(int64_t t) { now_ns_ = std::max(now_ns_, t); }

    // The card time advance_us microseconds ahead; the model runs to it.
    int64_t advance_target(double microseconds) const { return now_ns_ + advance_ns(microseconds); }
};

} // namespace sim
