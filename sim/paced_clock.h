#pragma once
// Model time in nanoseconds: it runs clock_scale times the host's pace from
// where it stood at the last change or, on a manual clock, only when a test
// moves it. The card and module clocks build on it.
//
// Keys a model hands to it: clock_scale (set, get), manual_clock (set, get),
// advance_us (set, manual clock only).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>

#include "clock.h"
#include "refusal.h"
#include "zorek_sim/control.h"

namespace sim {

class PacedClock {
public:
    static constexpr int64_t microsecond_ns = 1000;
    // Model time stays far inside int64 nanoseconds: over 100 days of host
    // time at the fastest scale, an hour per move.
    static constexpr double fastest_scale = 1000;
    static constexpr double longest_advance_us = 3.6e9;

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

protected:
    explicit PacedClock(Time start) : host_base_(start), last_host_(start) {}

    // Notes the host time of a look: a change of pace starts from the last.
    void look(Time now) { last_host_ = std::max(last_host_, now); }
    // The model time the host's pace gives at host time now.
    int64_t paced_ns(Time now) const {
        const int64_t elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(now - host_base_).count();
        return base_ns_ + int64_t(double(elapsed) * scale_);
    }
    // The host time at which the host's pace brings model time t.
    Time paced_host_time(int64_t t) const {
        const double host_ns = double(t - base_ns_) / scale_;
        return host_base_ + std::chrono::nanoseconds(int64_t(std::ceil(host_ns)));
    }
    // How far advance_us moves a manual clock, checked.
    int64_t advance_ns(double microseconds) const {
        if (!manual_) refuse(ZK_SIM_REFUSED, "advance_us needs manual_clock");
        if (!std::isfinite(microseconds) || microseconds < 0 || microseconds > longest_advance_us)
            refuse(ZK_SIM_REFUSED, "advance_us must be finite and not negative, at most %g, not %g", longest_advance_us,
                   microseconds);
        return int64_t(microseconds * microsecond_ns);
    }

    int64_t now_ns_ = 0;
    bool manual_ = false;

private:
    // Model time goes on from where it is, at the host time of the last look.
    void rebase() {
        host_base_ = last_host_;
        base_ns_ = now_ns_;
    }

    // Model time: base_ns_ at host_base_, then scale_ times the host's pace.
    Time host_base_;
    Time last_host_;
    int64_t base_ns_ = 0;
    double scale_ = 1.0;
};

} // namespace sim
