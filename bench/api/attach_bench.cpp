// The attach of the driver library as an application meets it: dlopen and
// dlclose in a fresh process (one per iteration), timed inside that process.
#include <benchmark/benchmark.h>

#include <sstream>
#include <string>

#include "scratch_environment.h"
#include "support/child_process.h"

namespace {

void dlopen_and_dlclose_in_a_fresh_process(benchmark::State& state) {
    ScratchEnvironment environment;
    if (!environment.ready()) return state.SkipWithError("no scratch directory");
    double open_seconds = 0;
    double close_seconds = 0;
    for (auto _ : state) {
        ChildProcess timer(ZK_ATTACH_TIMER, {ZK_DRIVER_LIBRARY});
        const auto line = timer.read_line(std::chrono::seconds(30));
        long long open_ns = -1;
        long long close_ns = -1;
        if (line) std::istringstream(*line) >> open_ns >> close_ns;
        if (timer.wait() != 0 || open_ns < 0 || close_ns < 0) {
            state.SkipWithError(line ? line->c_str() : "the attach timer said nothing");
            return;
        }
        state.SetIterationTime(static_cast<double>(open_ns + close_ns) * 1e-9);
        open_seconds += static_cast<double>(open_ns) * 1e-9;
        close_seconds += static_cast<double>(close_ns) * 1e-9;
    }
    const auto runs = static_cast<double>(state.iterations());
    state.counters["dlopen_ms"] = open_seconds * 1e3 / runs;
    state.counters["dlclose_ms"] = close_seconds * 1e3 / runs;
    state.SetLabel("median target <= 20 ms");
}
BENCHMARK(dlopen_and_dlclose_in_a_fresh_process)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10)
    ->Repetitions(5)
    ->DisplayAggregatesOnly(true);

} // namespace
