#pragma once
// What the cards with an interval timer and an interrupt block share, over
// the bridge base they sit on: the timer exports, the interrupt exports and
// the timer-paced acquisition body that reads one frame per tick.
#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/error.h"
#include "devices/pci/pci_irq.h"
#include "devices/pci/pci_timer.h"
#include "platform/scheduling.h"

// What a card's timer-paced runs tell, and the clock they judge ticks by.
class TimerPacedRuns {
public:
    virtual ~TimerPacedRuns() = default;

    // The ticks that merged unseen where the last run ended with Error 104;
    // 0 while no run lost one.
    uint64_t ticks_lost() const { return ticks_lost_.load(); }
    // The scheduling the last run's thread got.
    platform::Scheduling scheduling() const { return scheduling_.load(); }
    // The clock to judge ticks by (the host's unless set); set while no run goes.
    void set_tick_clock(TickClock clock) { tick_clock_ = std::move(clock); }

protected:
    TimerPacedRuns() = default;
    TimerPacedRuns(const TimerPacedRuns& other) : tick_clock_(other.tick_clock_) {}

    TickClock tick_clock_ = host_tick_clock();
    // When the last run's timer was started, on tick_clock_ (set before the
    // run's thread starts).
    int64_t timer_started_ns_ = 0;
    std::atomic<uint64_t> ticks_lost_{0};
    std::atomic<platform::Scheduling> scheduling_{platform::Scheduling::normal};
};

template <class Base>
class PciTimerCard : public Base, public TimerPacedRuns {
public:
    PciTimerCard(const PciTimerCard& other) = default;

    // Rounds to the timer's grid and starts the timer at that rate.
    void set_irq_timer_frequency(double* frequency) override {
        *frequency = PciTimer::round_frequency(*frequency);
        this->irq_timer_frequency = *frequency;
        timer.set_frequency(*this, *frequency);
    }
    void config_irq_generation(zk_u32 enable, zk_u32 mask) override { irq.configure(*this, enable != 0, mask); }
    void wait_for_irq(zk_u32 timeout_ms, int* status, int* timed_out) override {
        irq.wait_for_status(*this, timeout_ms, status, timed_out);
    }

protected:
    PciTimerCard(const PciTimer& timer, const PciIrq& irq) : timer(timer), irq(irq) {}

    // Restarts the timer for a run in acquisition mode (PciTimer::restart),
    // noting when for the run's tick watch.
    void restart_timer(zk_u32 acquisition_mode, double sampling_frequency) {
        timer_started_ns_ = tick_clock_();
        timer.restart(*this, acquisition_mode, sampling_frequency);
    }

    // Real-time scheduling where the process may have it, the timer source
    // enabled, then one single reading of the run's channel list per tick
    // pushed as a frame, until the acquisition is stopped or a tick is lost
    // (Error 104 after the frames before the gap).
    void timer_paced_body() {
        ticks_lost_.store(0);
        scheduling_.store(platform::request_real_time_scheduling());
        const PciTimer::Pause pause =
            scheduling_.load() == platform::Scheduling::real_time ? PciTimer::Pause::sleep : PciTimer::Pause::yield;
        const typename Base::SingleReading reading = this->run_reading();
        std::vector<zk_u32> frame(reading.list ? reading.list->size() : 0);
        timer.irq_sampling_loop(*this, irq, this->stop_acquisition_flag, tick_clock_, timer_started_ns_, pause,
                                ticks_lost_, [&] {
            this->read_single(reading, frame.data(), static_cast<zk_u32>(frame.size()));
            this->push_samples(frame.data(), static_cast<int>(frame.size()));
        });
    }

    PciTimer timer;
    PciIrq irq;
};
