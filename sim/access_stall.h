#pragma once
// A card's stall knob: the next stall_count accesses to one cell of the
// register window wait stall_ms outside the card's lock, as a descheduled
// host thread would, while the card runs on; a test that moves the card
// itself releases them once it has, however late its own thread runs.
//
// Keys a model hands to it: stall_offset, stall_ms, stall_count (set, get),
// stall_release (set 1: the accesses waiting now go on; stalls armed for
// later stay armed).
#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "numbers.h"
#include "refusal.h"
#include "zorek_outside/card_access.h"
#include "zorek_sim/control.h"

namespace sim {

class AccessStall {
public:
    static constexpr double longest_ms = 60000; // a minute, the host thread waits it
    static constexpr uint32_t cell_bytes = 4;

    AccessStall(uint32_t offset, uint32_t window_bytes) : offset_(offset), window_bytes_(window_bytes) {}

    // How long an access to offset waits; consumes one armed stall.
    std::chrono::nanoseconds take(unsigned window, uint32_t offset) {
        if (window != ZK_CARD_WINDOW_REGISTERS || count_ == 0 || offset != offset_) return {};
        --count_;
        return std::chrono::nanoseconds(int64_t(ms_ * 1e6));
    }
    uint64_t releases() const { return releases_; }

    // Takes one of the knob's keys; false for any other key.
    bool set(std::string_view key, double value) {
        if (key == "stall_offset") {
            const auto offset = uint32_t(checked_whole(value, 0, window_bytes_ - cell_bytes, "stall_offset"));
            if (offset % cell_bytes != 0) refuse(ZK_SIM_REFUSED, "stall_offset is a multiple of 4, not %u", offset);
            offset_ = offset;
        } else if (key == "stall_ms") ms_ = checked_real(value, 0, longest_ms, "stall_ms");
        else if (key == "stall_count") count_ = uint32_t(checked_whole(value, 0, UINT32_MAX, "stall_count"));
        else if (key == "stall_release") {
            if (value != 1) refuse(ZK_SIM_REFUSED, "stall_release is 1, not %g", value);
            ++releases_;
        } else return false;
        return true;
    }
    // The value of one of its keys; none for any other key.
    std::optional<double> get(std::string_view key) const {
        if (key == "stall_offset") return offset_;
        if (key == "stall_ms") return ms_;
        if (key == "stall_count") return count_;
        return std::nullopt;
    }

private:
    uint32_t offset_;
    uint32_t window_bytes_;
    uint32_t count_ = 0;
    double ms_ = 0;
    uint64_t releases_ = 0;
};

} // namespace sim
