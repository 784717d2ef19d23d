#pragma once
// The interval timer of the cards that have one: a period register in
// milliseconds (1 to 255, 0 stops the timer) and the bit it sets in the
// interrupt status when it expires. The helper holds offsets only; every
// operation takes the card it works on, so a copy of a card can never
// program the card it was copied from.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>

#include "core/error.h"
#include "devices/pci/pci_irq.h"
#include "zorek_lyn36.h"

class PciDevice;

// Nanoseconds of a monotonic clock that ticks are judged by: the host's, or
// in a test a virtual card's own clock, which the test moves.
using TickClock = std::function<int64_t()>;
TickClock host_tick_clock();

// Tells how many timer ticks were lost with the one just taken. The status
// shows a pending tick as one bit: a tick that comes while it is still
// pending merges with it and leaves no trace, so the clock must tell. The
// card loses a tick only when the next expiry comes before the acknowledge;
// when the pending bit was seen does not matter.
//
// The rule, from the times the body has: the tick taken came after the bit
// was last known clear (the previous tick's sighting, which its acknowledge
// followed, or the start of a later read that found none), and no sooner than
// a period after the earliest time the previous tick can have come (the
// timer's start for the first). Every later expiry follows at least a period
// on. So as many ticks as fit whole periods between that earliest time and
// the end of the acknowledge may have merged: none means none can have. The
// period is counted 200 ppm short, so that a card clock that much faster than
// the host's is still judged safely. A read that finds none more than a
// period (200 ppm long) after the previous tick's sighting shows a tick that
// came and was taken by another acknowledge: lost as well.
class TickWatch {
public:
    // The timer was started, at period_ms, no sooner than started_ns.
    void started(int64_t started_ns, zk_u32 period_ms);
    // A read that began at before_ns found no tick pending.
    void quiet(int64_t before_ns);
    // A read that ended at seen_ns found a tick pending, the acknowledge of
    // it ended at acked_ns, the timer's period then period_ms: the ticks lost
    // with it (none for the first after a new period, whose start is unknown).
    uint64_t taken(int64_t seen_ns, int64_t acked_ns, zk_u32 period_ms);

private:
    zk_u32 period_ms_ = 0;
    std::optional<int64_t> earliest_; // no later than the previous tick (or the timer's start)
    std::optional<int64_t> seen_;     // when the previous tick was seen
    std::optional<int64_t> quiet_;    // the start of the latest read since that found none
};

class PciTimer {
public:
    PciTimer(zk_u32 period_register, zk_u32 irq_bit) : period_register(period_register), irq_bit(irq_bit) {}

    // The one period rule: the whole milliseconds of 1/f, 1..255. A rate not
    // above 0 (or not a number) gives 1 ms; a rate too low for the timer, the
    // longest period.
    static zk_u32 period_for(double frequency);
    // The rate the timer runs at for frequency: 1000 / period_for(frequency).
    static double round_frequency(double frequency);

    // Programs the period for frequency; the timer restarts at once.
    void set_frequency(PciDevice& card, double frequency) const;
    // The period register's byte.
    zk_u32 read(const PciDevice& card) const;
    // Stops the timer; in timed mode it starts again at the sampling period.
    void restart(PciDevice& card, zk_u32 acquisition_mode, double sampling_frequency) const;

    // How the body waits between two reads of the status.
    enum class Pause { yield, sleep };

    // The body of a timer-paced acquisition, the timer started no sooner than
    // started_ns on clock: enables the timer source, then until stop is set,
    // each time the status shows the timer bit, take_frame() reads and pushes
    // one frame. Other status bits are acknowledged and otherwise ignored. A
    // tick that may have been lost ends it: lost receives the ticks lost
    // (TickWatch), and Error 104 leaves with every frame before the gap pushed.
    template <class TakeFrame>
    void irq_sampling_loop(PciDevice& card, const PciIrq& irq, const std::atomic<bool>& stop, const TickClock& clock,
                           int64_t started_ns, Pause pause, std::atomic<uint64_t>& lost,
                           TakeFrame&& take_frame) const;

    zk_u32 period_register;
    zk_u32 irq_bit;

private:
    // Enables the timer source; what was pending is acknowledged.
    void enable_source(PciDevice& card, const PciIrq& irq, const TickClock& clock, int64_t started_ns,
                       TickWatch& watch) const;
    // Polls until the status shows the timer bit (acknowledging what it
    // sees): the ticks lost with it; none once stop is set.
    std::optional<uint64_t> next_tick(PciDevice& card, const PciIrq& irq, const std::atomic<bool>& stop,
                                      const TickClock& clock, Pause pause, TickWatch& watch) const;
};

template <class TakeFrame>
void PciTimer::irq_sampling_loop(PciDevice& card, const PciIrq& irq, const std::atomic<bool>& stop,
                                 const TickClock& clock, int64_t started_ns, Pause pause,
                                 std::atomic<uint64_t>& lost, TakeFrame&& take_frame) const {
    TickWatch watch;
    enable_source(card, irq, clock, started_ns, watch);
    while (const std::optional<uint64_t> missed = next_tick(card, irq, stop, clock, pause, watch)) {
        if (*missed > 0) {
            lost.store(*missed);
            throw Error(104);
        }
        take_frame();
    }
}
