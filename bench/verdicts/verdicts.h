#pragma once
// Every benchmark judges its figures against its targets, or says that it has
// none. A verdict shows in the benchmark's label; at the end the program lists
// them all (verdicts_main.cpp) and exits 1 when a target was missed, so that
// scripts/bench fails.
#include <benchmark/benchmark.h>

#include <string>

namespace zk_bench {

enum class Goal { at_least, at_most };

// The figure of the running benchmark against its target, e.g.
// judge(state, "ratio", 0.52, Goal::at_least, 0.40). Call it from one thread;
// when the benchmark runs again (repetitions), the last call counts.
void judge(benchmark::State& state, const std::string& figure, double value, Goal goal, double target,
           const std::string& unit = "");

// A verdict that no single number carries: what was seen, what was wanted, met.
void judge(benchmark::State& state, const std::string& seen, const std::string& wanted, bool met);

// The median real time of the benchmark's repetitions against at most target
// (in unit), judged once the repetitions are done.
void judge_median_time(benchmark::State& state, double target, benchmark::TimeUnit unit);

// A benchmark that only shows its figures, and why no target applies; seen
// (what was measured) defaults to the benchmark's time.
void no_target(benchmark::State& state, const std::string& why, const std::string& seen = "");

} // namespace zk_bench
