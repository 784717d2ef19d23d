#pragma once
// Model time of a USB module in nanoseconds since power-up: it runs scale
// times the host's pace from where it stood at the last change, or, on a
// manual clock, only when a test moves it. Unlike a card's clock it also says
// when a model time comes in host time, so blocked reads wake for it.
//
// Keys a model hands to it: manual_clock (set, get), clock_scale (set, get),
// advance_us (set, manual clock only).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>

#include "clock.h"
#include "numbers.h"
#include "refusal.h"
#include "zorek_sim/control.h"

namespace sim {

class ModuleClock {
public:
    static constexpr double fastest_scale = 1000;
    // An hour per move keeps model time far inside int64 nanoseconds.
    static constexpr double longest_advance_us = 3.6e9;

    explicit ModuleClock(Time power_up) : host_base_(power_up), last_host_(power_up) {}

    // Model time at host time now; a manual clock answers its own.
    int64_t at(Time now) {
        last_host_ = std::max(last_host_, now);
        if (manual_) return now_ns_;
        const double elapsed = double(std::chrono::duration_cast<std::chrono::nanoseconds>(now - host_base_).count());
        now_ns_ = std::max(now_ns_, model_base_ns_ + int64_t(elapsed * scale_));
        return now_ns_;
    }
    int64_t now_ns() const { return now_ns_; }

    // The host time at which model time t comes; none on a manual clock.
    std::optional<Time> host_time(int64_t t) const {
        if (manual_) return std::nullopt;
        const double host_ns = double(t - model_base_ns_) / scale_;
        return host_base_ + std::chrono::nanoseconds(int64_t(std::ceil(host_ns)));
    }

    // Takes one of the clock's keys; false for any other key.
    bool set(std::string_view key, double value) {
        if (key == "manual_clock") set_manual(value);
        else if (key == "clock_scale") set_scale(value);
        else if (key == "advance_us") advance_us(value);
        else return false;
        return true;
    }

    void set_manual(double flag) {
        const bool manual = checked_whole(flag, 0, 1, "manual_clock") != 0;
        if (manual_ && !manual) rebase();
        manual_ = manual;
    }
    bool manual() const { return manual_; }

    void set_scale(double scale) {
        if (!std::isfinite(scale) || scale <= 0 || scale > fastest_scale)
            refuse(ZK_SIM_REFUSED, "clock_scale must be above 0 and at most %g, not %g", fastest_scale, scale);
        rebase();
        scale_ = scale;
    }
    double scale() const { return scale_; }

    void advance_us(double microseconds) {
        if (!manual_) refuse(ZK_SIM_REFUSED, "advance_us needs manual_clock 1");
        now_ns_ += int64_t(checked_real(microseconds, 0, longest_advance_us, "advance_us") * 1000);
    }

private:
    // Model time goes on from where it is, at the host time of the last look.
    void rebase() {
        host_base_ = last_host_;
        model_base_ns_ = now_ns_;
    }

    Time host_base_;
    Time last_host_;
    int64_t model_base_ns_ = 0;
    int64_t now_ns_ = 0;
    double scale_ = 1.0;
    bool manual_ = false;
};

} // namespace sim
