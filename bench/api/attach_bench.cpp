// The attach of the driver library as an application meets it: dlopen, the
// first call (the number of device types) and dlclose in a fresh process,
// timed inside that process. Qt Core loaded the
// same way is the reference: the attach takes at most half of it and at most
// 10 ms (medians). The machine's load is shown beside them: a busy machine
// slows both loads, so their ratio moves less than the attach time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/scratch_environment.h"
#include "verdicts.h"

namespace {

constexpr const char* qt_core_library = "libQt6Core.so.6";
constexpr double target_ms = 10.0;
constexpr double target_share_of_qt_core = 0.5;

struct LoadTime {
    double open_ms;
    double call_ms;
    double close_ms;
    double total_ms() const { return open_ms + call_ms + close_ms; }
};

// Loads library in a fresh process, makes first_call (when not empty) and
// unloads it; nothing, with the reason in error, on failure.
std::optional<LoadTime> time_load(const char* library, const std::string& first_call, std::string& error) {
    std::vector<std::string> arguments{library};
    if (!first_call.empty()) arguments.push_back(first_call);
    ChildProcess timer(ZK_ATTACH_TIMER, arguments);
    const auto line = timer.read_line(std::chrono::seconds(30));
    long long open_ns = -1;
    long long call_ns = -1;
    long long close_ns = -1;
    if (line) std::istringstream(*line) >> open_ns >> call_ns >> close_ns;
    if (timer.wait() != 0 || open_ns < 0 || call_ns < 0 || close_ns < 0) {
        error = std::string(library) + ": " + (line ? *line : "the attach timer said nothing");
        return std::nullopt;
    }
    return LoadTime{static_cast<double>(open_ns) * 1e-6, static_cast<double>(call_ns) * 1e-6,
                    static_cast<double>(close_ns) * 1e-6};
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double load_average() {
    double load = -1;
    return getloadavg(&load, 1) == 1 ? load : -1;
}

void attach_against_qt_core(benchmark::State& state) {
    ScratchEnvironment environment;
    if (!environment.ready()) return state.SkipWithError("no scratch directory");
    std::vector<double> attach_ms, dlopen_ms, first_call_ms, qt_core_ms;
    double load = load_average();
    std::string error;
    for (auto _ : state) {
        // Interleaved, so that a change of load strikes both alike.
        const auto driver = time_load(ZK_DRIVER_LIBRARY, "Zk_Get_Number_Of_Types", error);
        const auto qt_core = time_load(qt_core_library, "", error);
        if (!driver || !qt_core) return state.SkipWithError(error.c_str());
        state.SetIterationTime(driver->total_ms() * 1e-3);
        attach_ms.push_back(driver->total_ms());
        dlopen_ms.push_back(driver->open_ms);
        first_call_ms.push_back(driver->call_ms);
        qt_core_ms.push_back(qt_core->total_ms());
    }
    load = std::max(load, load_average());
    state.counters["attach_ms"] = median(attach_ms);
    state.counters["dlopen_ms"] = median(dlopen_ms);
    state.counters["first_call_ms"] = median(first_call_ms);
    state.counters["qt_core_ms"] = median(qt_core_ms);
    state.counters["load"] = load;
    zk_bench::judge(state, "attach", median(attach_ms), zk_bench::Goal::at_most, target_ms, "ms");
    zk_bench::judge(state, "attach/Qt_Core", median(attach_ms) / median(qt_core_ms), zk_bench::Goal::at_most,
                    target_share_of_qt_core);
}
BENCHMARK(attach_against_qt_core)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(41);

} // namespace
