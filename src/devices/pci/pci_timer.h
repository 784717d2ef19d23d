#pragma once
// The interval timer of the cards that have one: a period register in
// milliseconds (1 to 255, 0 stops the timer) and the bit it sets in the
// interrupt status when it expires. The helper holds offsets only; every
// operation takes the card it works on, so a copy of a card can never
// program the card it was copied from.
#include <atomic>
#include <chrono>

#include "devices/pci/pci_irq.h"
#include "zorek_lyn36.h"

class PciDevice;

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

    // The body of a timer-paced acquisition: until stop is set, each time the
    // status shows the timer bit, take_frame() reads and pushes one frame.
    // Waits in slices, so a stop is seen within one slice even when no tick
    // comes; other status bits are acknowledged and otherwise ignored.
    template <class TakeFrame>
    void irq_sampling_loop(PciDevice& card, const PciIrq& irq, const std::atomic<bool>& stop,
                           TakeFrame&& take_frame) const;

    static constexpr auto wait_slice = std::chrono::milliseconds(10);

    zk_u32 period_register;
    zk_u32 irq_bit;
};

template <class TakeFrame>
void PciTimer::irq_sampling_loop(PciDevice& card, const PciIrq& irq, const std::atomic<bool>& stop,
                                 TakeFrame&& take_frame) const {
    while (!stop.load()) {
        const zk_u32 status = irq.poll(card, wait_slice, stop);
        if (status & irq_bit) take_frame();
    }
}
