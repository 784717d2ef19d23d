#include "devices/pci/pci_timer.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "core/generic_device.h"
#include "devices/pci/pci_device.h"
#include "platform/clock.h"

namespace {
constexpr double shortest_period_ms = 1.0;
constexpr double longest_period_ms = 255.0;
constexpr int64_t millisecond_ns = 1000000;
// The card's clock may run this part faster or slower than the host's
// (200 ppm): a period on the host's clock is this part shorter or longer.
constexpr int64_t drift_parts = 5000;
// Between reads under real-time scheduling: a busy poll there would hold the
// processor from every thread of normal priority.
constexpr int64_t real_time_pause_us = 50;
} // namespace

TickClock host_tick_clock() {
    return [] { return platform::monotonic_microseconds() * 1000; };
}

void TickWatch::started(int64_t started_ns, zk_u32 period_ms) {
    period_ms_ = period_ms;
    earliest_ = started_ns;
    seen_.reset();
    quiet_.reset();
}

void TickWatch::quiet(int64_t before_ns) { quiet_ = before_ns; }

uint64_t TickWatch::taken(int64_t seen_ns, int64_t acked_ns, zk_u32 period_ms) {
    // The tick came after the bit was last known clear.
    std::optional<int64_t> after = seen_;
    if (quiet_ && (!after || *quiet_ > *after)) after = quiet_;
    const bool restarted = period_ms != period_ms_;
    period_ms_ = period_ms;
    if (restarted || period_ms == 0) {
        // A new period restarts the timer at a time unknown here; a stopped
        // timer has no ticks to judge.
        earliest_ = after;
        seen_ = seen_ns;
        quiet_.reset();
        return 0;
    }
    const int64_t period = int64_t(period_ms) * millisecond_ns;
    const int64_t shortest = period - period / drift_parts;
    const int64_t longest = period + period / drift_parts;
    uint64_t lost = 0;
    // A read that found none after the previous tick's successor must have
    // come: another acknowledge took it.
    if (seen_ && quiet_ && *quiet_ - *seen_ > longest) lost = uint64_t((*quiet_ - *seen_ - 1) / longest);
    std::optional<int64_t> earliest = after;
    if (earliest_) {
        const int64_t grid = *earliest_ + int64_t(lost + 1) * shortest;
        // A tick before the grid has room for one is no tick of this timer
        // (a status bit set otherwise): the reads alone judge it.
        if (seen_ns >= grid) earliest = earliest ? std::max(*earliest, grid) : grid;
    }
    if (earliest && acked_ns - *earliest >= shortest) lost += uint64_t((acked_ns - *earliest) / shortest);
    earliest_ = earliest;
    seen_ = seen_ns;
    quiet_.reset();
    return lost;
}

zk_u32 PciTimer::period_for(double frequency) {
    if (!(frequency > 0.0)) return zk_u32(shortest_period_ms);
    // The small addition keeps 1000/p, which lands a rounding error below p,
    // on p: a rate handed back must program the period it came from.
    const double period = std::trunc((1.0 / frequency) * 1000.0 + 1e-9);
    // Clamped as a double: a tiny rate would overflow any integer.
    return zk_u32(std::clamp(period, shortest_period_ms, longest_period_ms));
}

double PciTimer::round_frequency(double frequency) { return (1.0 / period_for(frequency)) * 1000.0; }

void PciTimer::set_frequency(PciDevice& card, double frequency) const {
    card.set_reg8(period_register, 0, period_for(frequency));
}

zk_u32 PciTimer::read(const PciDevice& card) const { return card.get_reg8(period_register); }

void PciTimer::restart(PciDevice& card, zk_u32 acquisition_mode, double sampling_frequency) const {
    card.set_reg8(period_register, 0, 0);
    if (acquisition_mode == acquisition_timed) set_frequency(card, sampling_frequency);
}

void PciTimer::enable_source(PciDevice& card, const PciIrq& irq, const TickClock& clock, int64_t started_ns,
                              TickWatch& watch) const {
    watch.started(started_ns, read(card));
    // What comes after the acknowledge in it is the first tick.
    const int64_t before = clock();
    irq.configure(card, true, irq_bit);
    watch.quiet(before);
}

std::optional<uint64_t> PciTimer::next_tick(PciDevice& card, const PciIrq& irq, const std::atomic<bool>& stop,
                                            const TickClock& clock, Pause pause, TickWatch& watch) const {
    // No interrupt reaches the library: the status is polled.
    while (!stop.load()) {
        const int64_t before = clock();
        const zk_u32 status = irq.pending(card);
        if (!(status & irq_bit)) {
            if (status != 0) irq.acknowledge(card, status);
            watch.quiet(before);
            if (pause == Pause::sleep) platform::sleep_microseconds(real_time_pause_us);
            else std::this_thread::yield();
            continue;
        }
        const int64_t seen = clock();
        irq.acknowledge(card, status);
        // Whether a tick merged depends on when the acknowledge reached the card.
        const int64_t acked = clock();
        // The period as the card has it: a change during the run restarts the watch.
        return watch.taken(seen, acked, read(card));
    }
    return std::nullopt;
}
