/*
 * Implements the timer and interrupt register block that card models embed. register_at maps the
 * card's offsets to the four registers, and read8 and write dispatch on it; write also restarts
 * the timer or acknowledges. run_until replays each due expiry at its own scheduled time, and
 * expire sets or merges the pending timer bit under the mask and calls the card's hook.
 * acknowledge stores the latency of a cleared timer bit in a ring that latency_us ranks on
 * request, and set and get serve the block's keys.
 */
#include "models/timer_irq_block.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "refusal.h"
#include "zorek_sim/control.h"

namespace sim {

namespace {

constexpr int64_t millisecond_ns = 1000000;
constexpr double microsecond_ns = 1000.0;
// Enough for minutes of a 1 ms timer; the oldest samples give way.
constexpr size_t latency_samples = 65536;

} // namespace

TimerIrqBlock::TimerIrqBlock(const TimerIrqOffsets& offsets, ExpiryHook on_expiry)
    : offsets_(offsets), on_expiry_(std::move(on_expiry)) {}

std::optional<TimerIrqBlock::Register> TimerIrqBlock::register_at(uint32_t offset) const {
    // If a card gives two registers the same offset, the first match in this order wins.
    if (offset == offsets_.period) return Register::period;
    if (offset == offsets_.mask_status) return Register::mask_status;
    if (offset == offsets_.acknowledge) return Register::acknowledge;
    if (offset == offsets_.enable) return Register::enable;
    return std::nullopt;
}

bool TimerIrqBlock::holds(uint32_t offset) const { return register_at(offset).has_value(); }

uint8_t TimerIrqBlock::read8(uint32_t offset) {
    // Callers must pass only offsets for which holds is true, since the optional is dereferenced
    // directly.
    switch (*register_at(offset)) {
    case Register::period:
        return period_;
    case Register::mask_status:
        // The status, not the mask; reading it clears nothing (a host polls it
        // more than once before it acknowledges).
        ++status_reads_;
        return pending_;
    case Register::acknowledge:
        return 0;
    case Register::enable:
        return enable_;
    }
    return 0;
}

void TimerIrqBlock::write(uint32_t offset, uint8_t byte, int64_t now_ns) {
    switch (*register_at(offset)) {
    case Register::period:
        // Every write restarts the count, the same period included.
        period_ = byte;
        tick_index_ = 0;
        // Example: writing 5 at 2 ms schedules expiries at 7, 12, 17 ms and so on. Writing 0 stops
        // the timer, because run_until then does nothing.
        next_expiry_ns_ = now_ns + int64_t(byte) * millisecond_ns;
        return;
    case Register::mask_status:
        // Only later expiries and raises see the mask; pending bits stay.
        mask_ = byte;
        return;
    case Register::acknowledge:
        acknowledge(byte, now_ns);
        return;
    case Register::enable:
        enable_ = byte;
        return;
    }
}

void TimerIrqBlock::run_until(int64_t target_ns) {
    // Example: with period 1, next expiry at 3 ms and target 5.5 ms, expiries run at 3, 4 and 5
    // ms, and the next one is left at 6 ms.
    while (period_ != 0 && next_expiry_ns_ <= target_ns) {
        const int64_t time = next_expiry_ns_;
        next_expiry_ns_ += int64_t(period_) * millisecond_ns;
        expire(time);
    }
}

void TimerIrqBlock::expire(int64_t time_ns) {
    ++expiries_;
    ++tick_index_;
    // Without the timer bit in the mask, the tick is still counted and the hook still runs, but
    // the pending bits stay untouched.
    if (mask_ & timer_bit) {
        if (pending_ & timer_bit) {
            ++missed_ticks_; // the host sees one tick where there were two
            ++merged_into_pending_;
        } else {
            pending_ |= timer_bit;
            // Latency is measured from the first expiry, not from the ticks that merge into it
            // later.
            timer_bit_set_ns_ = time_ns;
        }
    }
    if (on_expiry_) on_expiry_(tick_index_, time_ns);
}

void TimerIrqBlock::acknowledge(uint8_t bits, int64_t now_ns) {
    // A timer bit set only by raise has no timestamp and adds no latency sample.
    if ((bits & pending_ & timer_bit) && timer_bit_set_ns_) {
        const int64_t latency = now_ns - *timer_bit_set_ns_;
        // The store grows to 65536 samples; after that, next_latency_ has wrapped to 0, so each
        // new sample replaces the oldest.
        if (latencies_ns_.size() < latency_samples) latencies_ns_.push_back(latency);
        else latencies_ns_[next_latency_] = latency;
        next_latency_ = (next_latency_ + 1) % latency_samples;
    }
    if (bits & pending_ & timer_bit) {
        // Merged ticks count as taken only once the bit they merged into is cleared.
        missed_ticks_taken_ += merged_into_pending_;
        merged_into_pending_ = 0;
    }
    // The timestamp is dropped whenever the timer bit is written, even if it was not pending.
    if (bits & timer_bit) timer_bit_set_ns_.reset();
    pending_ &= uint8_t(~bits);
}

bool TimerIrqBlock::set(std::string_view key, double value) {
    if (key != "raise") return false;
    // Refuses fractions, values outside 0..255, and NaN.
    if (!(value >= 0 && value <= 255 && value == std::floor(value)))
        refuse(ZK_SIM_REFUSED, "raise takes the bits of a byte, not %g", value);
    // A raised timer bit is no expiry: it has no latency and merges nothing.
    pending_ |= uint8_t(value) & mask_;
    return true;
}

std::optional<double> TimerIrqBlock::get(std::string_view key) const {
    if (key == "period") return period_;
    if (key == "mask") return mask_;
    if (key == "pending") return pending_;
    if (key == "enable") return enable_;
    if (key == "expiries") return double(expiries_);
    if (key == "missed_ticks") return double(missed_ticks_);
    if (key == "missed_ticks_taken") return double(missed_ticks_taken_);
    if (key == "tick_index") return double(tick_index_);
    if (key == "status_reads") return double(status_reads_);
    if (key == "ack_latency_median_us") return latency_us(0.5);
    if (key == "ack_latency_p99_us") return latency_us(0.99);
    if (key == "ack_latency_max_us") return latency_us(1.0);
    return std::nullopt;
}

// The sample of nearest rank (rank 0.5: the lower median).
double TimerIrqBlock::latency_us(double rank) const {
    if (latencies_ns_.empty()) refuse(ZK_SIM_REFUSED, "no timer tick has been acknowledged yet");
    std::vector<int64_t> sorted = latencies_ns_;
    const size_t n = sorted.size();
    // Nearest rank: n = 10 with rank 0.99 gives ceil(9.9) = 10, so index 9. Rank 0.5 gives index
    // 4, the lower median. Rank 0 is held to the first sample.
    const size_t index = std::min(n, std::max<size_t>(1, size_t(std::ceil(rank * double(n))))) - 1;
    // Works on a copy, so the ring order and next_latency_ stay valid.
    std::nth_element(sorted.begin(), sorted.begin() + index, sorted.end());
    return double(sorted[index]) / microsecond_ns;
}

} // namespace sim
