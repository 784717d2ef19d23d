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
// A tick seen within this part of a period after a read that saw none pins
// the grid at that read.
constexpr int64_t pin_window_parts = 4;
// Per tick the grid moves this part of a period earlier, so that it stays at
// or before the card's ticks while the card's clock runs faster than the
// host's by up to 200 ppm; the next tick seen soon after a read that saw
// none raises it again.
constexpr int64_t drift_parts = 5000;
// Between reads under real-time scheduling: a busy poll there would hold the
// processor from every thread of normal priority.
constexpr int64_t real_time_pause_us = 50;

// The grid points in (grid, t] (negative before it).
int64_t ticks_until(int64_t t, int64_t grid, int64_t period) {
    const int64_t d = t - grid;
    return d >= 0 ? d / period : -((-d + period - 1) / period);
}
} // namespace

TickClock host_tick_clock() {
    return [] { return platform::monotonic_microseconds() * 1000; };
}

void TickWatch::quiet(int64_t before_ns) { quiet_ = before_ns; }

uint64_t TickWatch::taken(int64_t seen_ns, zk_u32 period_ms) {
    if (period_ms != period_ms_) {
        // A period write restarts the timer: no tick before it counts.
        previous_.reset();
        grid_.reset();
        period_ms_ = period_ms;
    }
    if (period_ms == 0) return 0; // a stopped timer: no grid to judge by
    const int64_t period = int64_t(period_ms) * millisecond_ns;
    // The tick came after the previous one was taken and after the latest
    // read that saw none: it lies in (after, seen_ns].
    std::optional<int64_t> after = previous_;
    if (quiet_ && (!after || *quiet_ > *after)) after = quiet_;
    const bool narrow = after && seen_ns - *after <= period / pin_window_parts;
    int64_t ticks = 1;
    if (previous_ && grid_) {
        ticks = ticks_until(seen_ns, *grid_, period) - ticks_until(*previous_, *grid_, period);
        if (ticks == 1) {
            // On time: a read that saw none after the grid's point raises it.
            const int64_t point = *grid_ + ticks_until(seen_ns, *grid_, period) * period;
            if (narrow && *after > point) grid_ = *after;
            *grid_ -= period / drift_parts;
        } else if (ticks < 1) {
            // A tick where the grid has none: it ran late of the card.
            grid_.reset();
            ticks = 1;
        }
    } else if (previous_) {
        const int64_t interval = seen_ns - *previous_;
        if (2 * interval > 3 * period) ticks = (interval + period / 2) / period;
    }
    if (!grid_ && narrow) grid_ = *after;
    previous_ = seen_ns;
    quiet_.reset();
    return ticks > 1 ? uint64_t(ticks - 1) : 0;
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

std::optional<uint64_t> PciTimer::next_tick(PciDevice& card, const PciIrq& irq, const std::atomic<bool>& stop,
                                            const TickClock& clock, Pause pause, TickWatch& watch) const {
    // No interrupt reaches the library: the status is polled.
    while (!stop.load()) {
        const int64_t before = clock();
        const zk_u32 status = irq.pending(card);
        if (status == 0) {
            watch.quiet(before);
            if (pause == Pause::sleep) platform::sleep_microseconds(real_time_pause_us);
            else std::this_thread::yield();
            continue;
        }
        const int64_t seen = clock();
        irq.acknowledge(card, status);
        // The period as the card has it: a change during the run restarts the watch.
        if (status & irq_bit) return watch.taken(seen, read(card));
    }
    return std::nullopt;
}
