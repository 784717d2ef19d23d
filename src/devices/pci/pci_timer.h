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

// Tells how many timer ticks merged into the one just taken. The status
// shows a pending tick as one bit, and a tick that comes while it is still
// pending leaves no trace on the card, so the clock must tell: the ticks run
// on a grid of the period, kept at or just before them by the reads that saw
// none shortly before a tick; until a tick pins it so, two ticks seen more
// than 1.5 periods apart had ticks between them.
class TickWatch {
public:
    // A read that began at before_ns found no tick pending.
    void quiet(int64_t before_ns);
    // A read that ended at seen_ns found a tick pending, the timer's period
    // then period_ms: the ticks that merged into it (none for the first tick
    // seen, nor for the first after a new period).
    uint64_t taken(int64_t seen_ns, zk_u32 period_ms);

private:
    zk_u32 period_ms_ = 0;
    std::optional<int64_t> previous_; // when the previous tick was seen
    std::optional<int64_t> quiet_;    // the start of the latest read since that found none
    std::optional<int64_t> grid_;     // at or shortly before a tick of the card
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

    // The body of a timer-paced acquisition: until stop is set, each time the
    // status shows the timer bit, take_frame() reads and pushes one frame.
    // Other status bits are acknowledged and otherwise ignored. A tick that
    // merged with one still pending ends it: lost receives the ticks merged,
    // and Error 104 leaves with every frame before the gap pushed.
    template <class TakeFrame>
    void irq_sampling_loop(PciDevice& card, const PciIrq& irq, const std::atomic<bool>& stop, const TickClock& clock,
                           Pause pause, std::atomic<uint64_t>& lost, TakeFrame&& take_frame) const;

    zk_u32 period_register;
    zk_u32 irq_bit;

private:
    // Polls until the status shows the timer bit (acknowledging what it
    // sees): the ticks that merged into it; none once stop is set.
    std::optional<uint64_t> next_tick(PciDevice& card, const PciIrq& irq, const std::atomic<bool>& stop,
                                      const TickClock& clock, Pause pause, TickWatch& watch) const;
};

template <class TakeFrame>
void PciTimer::irq_sampling_loop(PciDevice& card, const PciIrq& irq, const std::atomic<bool>& stop,
                                 const TickClock& clock, Pause pause, std::atomic<uint64_t>& lost,
                                 TakeFrame&& take_frame) const {
    TickWatch watch;
    while (const std::optional<uint64_t> merged = next_tick(card, irq, stop, clock, pause, watch)) {
        if (*merged > 0) {
            lost.store(*merged);
            throw Error(104);
        }
        take_frame();
    }
}
