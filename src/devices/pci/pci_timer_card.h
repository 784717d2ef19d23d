#pragma once
// What the cards with an interval timer and an interrupt block share, over
// the bridge base they sit on: the timer exports, the interrupt exports and
// the timer-paced acquisition body that reads one frame per tick.
#include <vector>

#include "core/error.h"
#include "devices/pci/pci_irq.h"
#include "devices/pci/pci_timer.h"

template <class Base>
class PciTimerCard : public Base {
public:
    PciTimerCard(const PciTimerCard& other) = default;

    // Rounds to the timer's grid and starts the timer at that rate.
    void set_irq_timer_frequency(double* frequency) override {
        if (!frequency) throw Error(10);
        *frequency = PciTimer::round_frequency(*frequency);
        Base::set_irq_timer_frequency(frequency);
        timer.set_frequency(*this, *frequency);
    }
    void config_irq_generation(zk_u32 enable, zk_u32 mask) override { irq.configure(*this, enable != 0, mask); }
    void wait_for_irq(zk_u32 timeout_ms, int* status, int* timed_out) override {
        irq.wait(*this, timeout_ms, status, timed_out);
    }

protected:
    PciTimerCard(const PciTimer& timer, const PciIrq& irq) : timer(timer), irq(irq) {}

    // The timer source enabled, then one single reading of the run's channel
    // list per tick pushed as a frame, until the acquisition is stopped.
    void timer_paced_body() {
        config_irq_generation(1, timer.irq_bit);
        const typename Base::SingleReading reading = this->run_reading();
        std::vector<zk_u32> frame(reading.list ? reading.list->size() : 0);
        timer.irq_sampling_loop(*this, irq, this->stop_acquisition_flag, [&] {
            this->read_single(reading, frame.data(), static_cast<zk_u32>(frame.size()));
            this->push_samples(frame.data(), static_cast<int>(frame.size()));
        });
    }

    PciTimer timer;
    PciIrq irq;
};
