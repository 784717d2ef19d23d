#pragma once
// The clock of a card model without a thread of its own: card time runs
// clock_scale times the host's pace from where it stood at the last change,
// or, on a manual clock, only when a test advances it.
//
// Keys a model hands to it: clock_scale (set, get), manual_clock (set, get),
// advance_us (set, manual clock only), card_time_us (get).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <optional>

#include "clock.h"
#include "refusal.h"
#include "zorek_sim/control.h"

namespace sim {

class CardClock {
public:
    static constexpr int64_t microsecond_ns = 1000;
    // Card time stays far inside int64 nanoseconds: over 100 days of host
    // time at the fastest scale, an hour per advance.
    static constexpr double fastest_scale = 1000;
    static constexpr double longest_advance_us = 3.6e9;

    CardClock() : host_base_(Clock::now()), last_host_(host_base_) {}

    // The card time to run to at host time now; none when card time has not
    // moved on. A manual clock answers its own time: what is due then runs.
    std::optional<int64_t> target(Time now) {
        last_host_ = now;
        if (manual_) return now_ns_;
        const int64_t elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(now - host_base_).count();
        const int64_t target = card_base_ns_ + int64_t(double(elapsed) * scale_);
        if (target > now_ns_) return target;
        return std::nullopt;
    }

    // The model has run every event up to card time t.
    void reached(int64_t t) { now_ns_ = std::max(now_ns_, t); }

    int64_t now_ns() const { return now_ns_; }
    double now_us() const { return double(now_ns_) / microsecond_ns; }

    void set_scale(double scale) {
        if (!std::isfinite(scale) || scale <= 0 || scale > fastest_scale)
            refuse(ZK_SIM_REFUSED, "clock_scale must be positive and at most %g, not %g", fastest_scale, scale);
        rebase();
        scale_ = scale;
    }
    double scale() const { return scale_; }

    void set_manual(double flag) {
        if (flag != 0 && flag != 1) refuse(ZK_SIM_REFUSED, "manual_clock is 0 or 1, not %g", flag);
        const bool manual = flag != 0;
        if (manual_ && !manual) rebase();
        manual_ = manual;
    }
    bool manual() const { return manual_; }

    // The card time advance_us microseconds ahead; the model runs to it.
    int64_t advance_target(double microseconds) const {
        if (!manual_) refuse(ZK_SIM_REFUSED, "advance_us needs manual_clock");
        if (!std::isfinite(microseconds) || microseconds < 0 || microseconds > longest_advance_us)
            refuse(ZK_SIM_REFUSED, "advance_us must be finite and not negative, at most %g, not %g", longest_advance_us,
                   microseconds);
        return now_ns_ + int64_t(microseconds * microsecond_ns);
    }

private:
    // Card time goes on from where it is, at the host time of the last access.
    void rebase() {
        host_base_ = last_host_;
        card_base_ns_ = now_ns_;
    }

    // Card time: card_base_ns_ at host_base_, then scale_ times the host's pace.
    Time host_base_;
    Time last_host_;
    int64_t card_base_ns_ = 0;
    int64_t now_ns_ = 0;
    double scale_ = 1.0;
    bool manual_ = false;
};

} // namespace sim
