// A measured run end to end: a virtual WENO-8257 in self-describing mode,
// the list [a0 r0] at 40 000 Hz (timer 50), streamed for 10 s through the
// exports and drained with Zk_Get_Buffer_Data. Expected: about 400 000
// frames, no gap in the record numbers, no overflow.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "api/library_context.h"
#include "core/outside_libraries.h"
#include "support/scratch_environment.h"
#include "support/user_configuration.h"
#include "verdicts.h"
#include "zorek_lyn36.h"
#include "zorek_sim/control.h"

namespace {

// Sets the frame target too: 0.95 × 40 000 × 10 = 380 000 frames.
constexpr double frequency_hz = 40000;
constexpr auto run_time = std::chrono::seconds(10);

// Configuration, lock files and log of this run only, removed at exit.
const ScratchEnvironment environment;

// Stores a single module entry named RUN, the name Zk_Init_Driver opens below. Its serial matches
// the BENCH module loaded into the simulator.
void configure_one_module() {
    save_user_configuration({{"WENO-8257", "usb1_0403C250BENCH", "sn:BENCH", "BENCH", "RUN",
                              number_parameters({{0, 0}, {14, 0}, {71, 0}, {72, 0}, {73, 0}, {74, 0}, {75, 3},
                                                 {76, 8}, {280, 0}})}});
}

void stream_40_khz_for_10_s(benchmark::State& state) {
    // Must run before ftd2xx_library() is asked whether it loaded.
    load_shared_libraries();
    if (!environment.ready() || !ftd2xx_library().loaded()) {
        state.SkipWithError("no virtual D2XX library or no temporary directory");
        return;
    }
    if (zk_sim_load_fixture_text("modules: [{model: weno-8257, serial: BENCH, options: {values: self-describing}}]") !=
        ZK_SIM_OK) {
        state.SkipWithError(zk_sim_refusal());
        return;
    }
    configure_one_module();
    // The exports below work through this context, which is removed once the loop ends.
    install_library_context(std::make_unique<LibraryContext>());

    int64_t frames = 0, gaps = 0;
    int stop_result = -1, buffer_error = 0;
    double seconds = 0;
    for (auto _ : state) {
        unsigned int handle = 0;
        double frequency = frequency_hz, period = 0;
        // The calls stop at the first failure. The benchmark then skips with stop_result still -1,
        // so the errors verdict fails.
        if (Zk_Init_Driver(&handle, "RUN") != 0 || Zk_Config_Acquisition(handle, 0, 0, 0, 1) != 0 ||
            Zk_Config_Timing_Acquisition(handle, &frequency, &period) != 0 || Zk_Start_Acquisition(handle, 2) != 0) {
            state.SkipWithError("the module did not start");
            break;
        }
        const auto begin = std::chrono::steady_clock::now();
        std::vector<zk_u32> block(65536);
        zk_u32 expected = 1; // record 0 is the discarded first frame
        while (std::chrono::steady_clock::now() - begin < run_time) {
            int received = 0;
            buffer_error = Zk_Get_Buffer_Data(handle, block.data(), static_cast<unsigned int>(block.size()), &received);
            if (buffer_error != 0) break;
            for (int i = 0; i < received; ++i) {
                // Only the low 12 bits are compared, so the counter wrapping from 4095 to 0 is not
                // a gap. Each mismatch counts one gap and resynchronises on the record seen.
                if ((block[i] & 0xFFF) != (expected & 0xFFF)) ++gaps;
                expected = (block[i] & 0xFFF) + 1;
            }
            frames += received;
            // An empty read sleeps 2 ms instead of polling at once.
            if (received == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // Measured before the stop, so stopping time is not counted.
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        stop_result = Zk_Stop_Acquisition(handle);
        Zk_Close_Driver(handle);
    }
    remove_library_context();

    state.counters["frames"] = static_cast<double>(frames);
    state.counters["frames/s"] = seconds > 0 ? static_cast<double>(frames) / seconds : 0;
    state.counters["gaps"] = static_cast<double>(gaps);
    state.counters["buffer_error"] = buffer_error;
    state.counters["stop_result"] = stop_result;
    // 0.95 × 40 000 × 10 = 380 000 frames.
    zk_bench::judge(state, "frames", static_cast<double>(frames), zk_bench::Goal::at_least, 0.95 * frequency_hz * 10);
    zk_bench::judge(state, "gaps", static_cast<double>(gaps), zk_bench::Goal::at_most, 0);
    zk_bench::judge(state, "errors " + std::to_string(buffer_error) + "/" + std::to_string(stop_result),
                    "no buffer or stop error", buffer_error == 0 && stop_result == 0);
}

} // namespace

// A single 10 s run, timed by wall clock.
BENCHMARK(stream_40_khz_for_10_s)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
