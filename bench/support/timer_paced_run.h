#pragma once
// One timer-paced run of an open card, drained every 20 ms like an
// application would, and what the benchmarks judge of it.
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "clocks.h"
#include "core/error.h"
#include "core/generic_device.h"
#include "platform/scheduling.h"
#include "virtual_hardware.h"

struct TimerPacedRun {
    int64_t samples = 0;
    double seconds = 0, cpu = 0;
    double missed = 0;   // merged ticks the body took, by the card's count
    double reported = 0; // ticks the driver reported lost
    int error = 0;       // what ended the run or its stop, 0 if nothing
    bool real_time = false;
};

// Starts a timed run of card (configured and open) for run_time, or until a
// buffer call fails, then stops it; adds the samples read to run.samples.
template <class Card>
void run_timer_paced(Card& card, const char* card_name, int channels, std::chrono::steady_clock::duration run_time,
                     TimerPacedRun& run) {
    std::vector<zk_u32> buffer(default_buffer_capacity);
    const double cpu_begin = process_cpu_seconds();
    const auto begin = std::chrono::steady_clock::now();
    card.start_acquisition(acquisition_timed);
    while (std::chrono::steady_clock::now() - begin < run_time) {
        int count = int(buffer.size()) / channels * channels;
        try {
            card.read_buffer(buffer.data(), &count);
        } catch (const Error& e) {
            run.error = e.code(); // 104: a tick lost, the frames before it handed out
            break;
        }
        run.samples += count;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    // The merged ticks that the body took: after the run the timer goes on,
    // and its ticks merge with nobody to take them.
    run.missed = model_value(card_name, "missed_ticks_taken");
    try {
        card.stop_acquisition();
    } catch (const Error& e) {
        if (run.error == 0) run.error = e.code();
    }
    run.reported = double(card.ticks_lost());
    run.real_time = card.scheduling() == platform::Scheduling::real_time;
    run.cpu = process_cpu_seconds() - cpu_begin;
}
