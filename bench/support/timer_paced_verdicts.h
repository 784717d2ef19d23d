#pragma once
// What every timer-paced stream benchmark judges and shows beside its own
// targets: the ticks the driver reported lost against the ticks the card
// merged, and the scheduling the body's thread got.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "verdicts.h"

// At any load: the ticks the driver reported lost are the ticks the card
// merged, and a loss ended the run with error 104 (a loss the driver did not
// report is a failure).
inline void judge_reported_loss(benchmark::State& state, double merged, double reported, int error) {
    const std::string seen = "driver reported " + std::to_string(int64_t(reported)) + " ticks lost, card merged " +
                             std::to_string(int64_t(merged)) + ", error " + std::to_string(error);
    const bool met = reported == merged && (merged == 0 ? error == 0 : error == 104);
    zk_bench::judge(state, seen, "reported == merged, 104 on a loss", met);
}

inline void show_scheduling(benchmark::State& state, bool real_time) {
    state.counters["real_time"] = real_time ? 1 : 0;
    zk_bench::no_target(state, "the scheduling the process may have is shown",
                        real_time ? "thread scheduling SCHED_FIFO" : "thread scheduling normal (no real-time allowed)");
}
