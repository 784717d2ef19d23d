// Sub-drivers: Zk_Get_Buffer_Status on an acquiring WENO-82 module through the
// master's handle against the same call on the copy's own export (forwarding
// adds at most 50 ns, medians), and the first Zk_Init_Driver of a fresh
// process with the copy present against the driver library alone (the copy
// adds at most 20 ms, medians).
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/scratch_environment.h"
#include "support/user_configuration.h"
#include "verdicts.h"
#include "zorek_lyn36.h"

namespace {

// Upper bounds that the median differences below are judged against: forwarding may add at most 50
// ns per call, and the copy may add at most 20 ms to a first open.
constexpr double forwarding_target_ns = 50.0;
constexpr double load_target_ms = 20.0;

// Takes the vector by value, so sorting leaves the caller's samples in their order. For an even
// size it averages the two middle values: {1, 3, 5, 7} gives (3 + 5) / 2 = 4. Callers must pass at
// least one sample.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// One self-describing WENO-8257A "W1" under the alias "module", as the only
// configured device; the fixture in the scratch directory's parent.
bool prepare_module() {
    // The variable set below points the virtual hardware at this file, so the file must be written
    // before any driver is opened.
    const std::string fixture = std::filesystem::current_path().parent_path().string() + "/fixture.yaml";
    std::ofstream(fixture) << "modules:\n  - {model: weno-8257a, serial: W1, options: {values: self-describing}}\n";
    setenv("ZOREK_VIRTUAL_HARDWARE", fixture.c_str(), 1);
    // The saved configuration entry needs the model's type parameters; without them nothing is
    // saved and the caller skips the benchmark.
    const std::optional<ParameterMap> parameters = type_parameters("WENO-8257A");
    if (!parameters) return false;
    // The alias "module" in this entry is the name that both benchmarks pass to Zk_Init_Driver.
    save_user_configuration({{"WENO-8257A", "usb1_B3C09140W1", "sn:W1", "W1", "module", *parameters}});
    return true;
}

// Looks up an export by name and casts it to a pointer of the given function type; dlsym yields
// null when the name is absent.
template <class Function>
Function* export_of(void* library, const char* name) {
    return reinterpret_cast<Function*>(dlsym(library, name));
}

void forwarding_against_the_copys_own_export(benchmark::State& state) {
    ScratchEnvironment environment;
    if (!environment.ready() || !prepare_module()) return state.SkipWithError("no scratch directory");
    // RTLD_LOCAL keeps this library's symbols out of the global namespace, so its exports are
    // reached only through dlsym on this handle.
    void* master = dlopen(ZK_SUBDRIVER_DIRECTORY "/libzorek_lyn36.so", RTLD_NOW | RTLD_LOCAL);
    if (!master) return state.SkipWithError(dlerror());
    unsigned int handle = 0;
    double frequency = 1000, period = 0;
    // Init, configure, timing and start must run in this order and all succeed, so that the
    // buffer-status calls below meet a streaming module.
    if (export_of<decltype(Zk_Init_Driver)>(master, "Zk_Init_Driver")(&handle, "module") != 0 ||
        export_of<decltype(Zk_Config_Acquisition)>(master, "Zk_Config_Acquisition")(handle, 0, 0, 0, 1) != 0 ||
        export_of<decltype(Zk_Config_Timing_Acquisition)>(master, "Zk_Config_Timing_Acquisition")(
            handle, &frequency, &period) != 0 ||
        export_of<decltype(Zk_Start_Acquisition)>(master, "Zk_Start_Acquisition")(handle, 2) != 0)
        return state.SkipWithError("the module does not stream");
    // RTLD_NOLOAD returns a handle only if the copy is already in the process. This checks that
    // opening the master brought the copy in, without loading the copy here.
    void* copy = dlopen(ZK_SUBDRIVER_DIRECTORY "/libzorek_lyn36_WENO-82.so", RTLD_NOW | RTLD_NOLOAD);
    if (!copy) return state.SkipWithError("the WENO-82 copy is not loaded");
    auto through_master = export_of<decltype(Zk_Get_Buffer_Status)>(master, "Zk_Get_Buffer_Status");
    auto in_copy = export_of<decltype(Zk_Get_Buffer_Status)>(copy, "Zk_Get_Buffer_Status");

    // Blocks of calls, alternating, so that a change of load strikes both alike.
    constexpr int calls = 2000;
    // Makes back-to-back calls to the given function and returns the mean time per call in ns.
    // DoNotOptimize on both the result and count keeps the compiler from dropping the calls.
    const auto per_call_ns = [&](auto status) {
        int count = 0;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < calls; ++i) {
            benchmark::DoNotOptimize(status(handle, &count));
            benchmark::DoNotOptimize(count);
        }
        return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / calls;
    };
    std::vector<double> master_ns, copy_ns;
    // Each iteration times one block through the master and then one through the copy, so the two
    // vectors fill in step.
    for (auto _ : state) {
        master_ns.push_back(per_call_ns(through_master));
        copy_ns.push_back(per_call_ns(in_copy));
    }
    state.counters["master_ns"] = median(master_ns);
    state.counters["copy_ns"] = median(copy_ns);
    // Judges master minus copy: medians of 180 ns and 150 ns give 30 ns, which is within the 50 ns
    // target.
    zk_bench::judge(state, "forwarding adds", median(master_ns) - median(copy_ns), zk_bench::Goal::at_most,
                    forwarding_target_ns, "ns");
    // Acquisition stops while both libraries are still loaded; the copy is then closed before the
    // master, reversing the order of the opens.
    export_of<decltype(Zk_Stop_Acquisition)>(master, "Zk_Stop_Acquisition")(handle);
    dlclose(copy);
    dlclose(master);
    unsetenv("ZOREK_VIRTUAL_HARDWARE");
}
// An odd count of iterations, so each median is one measured block rather than an average of two.
BENCHMARK(forwarding_against_the_copys_own_export)->Iterations(201);

// The first Zk_Init_Driver of a fresh process, in ms; nothing, with the reason in error, on failure.
std::optional<double> time_first_open(const char* library, std::string& error) {
    // The timer runs in a fresh child process, so the library is loaded and opened for the first
    // time. The child prints one line: either nanoseconds or a reason.
    ChildProcess timer(ZK_LOAD_TIMER, {library});
    const auto line = timer.read_line(std::chrono::seconds(30));
    // ns stays -1 when no line came or the line does not begin with a number; that, or a non-zero
    // exit, counts as failure.
    long long ns = -1;
    if (line) std::istringstream(*line) >> ns;
    if (timer.wait() != 0 || ns < 0) {
        // The timer's own line, for example "Zk_Init_Driver: -3", becomes the reason.
        error = std::string(library) + ": " + (line ? *line : "the timer said nothing");
        return std::nullopt;
    }
    // Converts ns to ms: 12,500,000 ns gives 12.5 ms.
    return static_cast<double>(ns) * 1e-6;
}

void first_open_with_and_without_the_copy(benchmark::State& state) {
    ScratchEnvironment environment;
    if (!environment.ready() || !prepare_module()) return state.SkipWithError("no scratch directory");
    std::vector<double> with_ms, without_ms;
    std::string error;
    for (auto _ : state) {
        // "with" is the subdriver directory's library, which the other benchmark expects to bring
        // in the copy; "without" is the driver library alone.
        const auto with = time_first_open(ZK_SUBDRIVER_DIRECTORY "/libzorek_lyn36.so", error);
        const auto without = time_first_open(ZK_DRIVER_LIBRARY, error);
        // Either failure skips the whole benchmark. error holds the reason from the last call that
        // failed.
        if (!with || !without) return state.SkipWithError(error.c_str());
        // Manual time reports only the with-copy open, converted from ms to seconds.
        state.SetIterationTime(*with * 1e-3);
        with_ms.push_back(*with);
        without_ms.push_back(*without);
    }
    state.counters["with_copy_ms"] = median(with_ms);
    state.counters["without_ms"] = median(without_ms);
    zk_bench::judge(state, "the copy adds", median(with_ms) - median(without_ms), zk_bench::Goal::at_most,
                    load_target_ms, "ms");
    unsetenv("ZOREK_VIRTUAL_HARDWARE");
}
// Each iteration spawns two child processes. The odd count makes the medians single measurements.
BENCHMARK(first_open_with_and_without_the_copy)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(21);

} // namespace
