// A measured run end to end: a virtual WENO-9322 in self-describing mode, all
// four inputs at 800 000 frames/s, streamed for 10 s through the exports and
// drained with Zk_Get_Buffer_Data. Required: every frame from frame 1 on
// consecutive (only the ring left incomplete at the stop is missing), no
// overflow, block or read error, no block dropped by the module.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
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

constexpr double frequency_hz = 800000;
constexpr unsigned channels = 4;
constexpr auto run_time = std::chrono::seconds(10);

// Configuration, lock files and log of this run only, removed at exit.
const ScratchEnvironment environment;

void configure_one_module() {
    save_user_configuration(
        {{"WENO-9322", "usb1_B3C0919F930BENCH", "sn:930BENCH", "930BENCH", "RUN", number_parameters({{280, 0}})}});
}

// CPU seconds of each thread of this process, by thread id.
std::map<int, double> thread_cpu_seconds() {
    std::map<int, double> seconds;
    const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream file(entry.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        const size_t name_end = text.rfind(')');
        if (name_end == std::string::npos) continue;
        std::istringstream fields(text.substr(name_end + 2));
        std::string field;
        double utime = 0, stime = 0;
        // Fields after the name start at the state (3); utime is 14, stime 15.
        for (int n = 3; n <= 15 && fields >> field; ++n) {
            if (n == 14) utime = std::stod(field);
            if (n == 15) stime = std::stod(field);
        }
        seconds[std::stoi(entry.path().filename())] = (utime + stime) / tick;
    }
    return seconds;
}

void four_inputs_at_800_khz_for_10_s(benchmark::State& state) {
    load_shared_libraries();
    if (!environment.ready() || !ftd2xx_library().loaded()) {
        state.SkipWithError("no virtual D2XX library or no temporary directory");
        return;
    }
    if (zk_sim_load_fixture_text("settings: {logging: false}\n"
                                 "modules: [{model: weno-9322, serial: BENCH, options: {values: self-describing}}]") !=
        ZK_SIM_OK) {
        state.SkipWithError(zk_sim_refusal());
        return;
    }
    configure_one_module();
    install_library_context(std::make_unique<LibraryContext>());

    int64_t samples = 0, gaps = 0;
    int stop_result = -1, buffer_error = 0;
    double seconds = 0, thread_cpu = 0, dropped = -1;
    for (auto _ : state) {
        unsigned int handle = 0;
        double frequency = frequency_hz, period = 0;
        bool configured = Zk_Init_Driver(&handle, "RUN") == 0;
        for (unsigned input = 0; configured && input < channels; ++input)
            configured = Zk_Config_Acquisition(handle, input, 0, input, channels) == 0;
        const std::map<int, double> before = thread_cpu_seconds();
        if (!configured || Zk_Config_Timing_Acquisition(handle, &frequency, &period) != 0 ||
            Zk_Start_Acquisition(handle, 2) != 0) {
            state.SkipWithError("the module did not start");
            break;
        }
        const auto begin = std::chrono::steady_clock::now();
        std::vector<zk_u32> block(1 << 20);
        zk_u32 expected = 1; // frame 0 is the discarded first frame
        while (std::chrono::steady_clock::now() - begin < run_time) {
            int received = 0;
            buffer_error = Zk_Get_Buffer_Data(handle, block.data(), static_cast<unsigned int>(block.size()), &received);
            if (buffer_error != 0) break;
            // The start holds whole frames, so a request's samples start a frame.
            for (int i = 0; i < received; i += channels) {
                if ((block[i] & 0xFFF) != (expected & 0xFFF) || block[i] >> 14 != 0) ++gaps;
                expected = (block[i] & 0xFFF) + 1;
            }
            samples += received;
            if (received == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        // The busiest new thread is the acquisition thread: it also runs the
        // virtual module's block production inside FT_Read.
        for (const auto& [thread, cpu] : thread_cpu_seconds())
            if (thread != gettid()) thread_cpu = std::max(thread_cpu, cpu - (before.count(thread) ? before.at(thread) : 0));
        zk_sim_get("BENCH", "blocks_dropped", &dropped);
        stop_result = Zk_Stop_Acquisition(handle);
        Zk_Close_Driver(handle);
    }
    remove_library_context();

    const double frames = static_cast<double>(samples / channels);
    state.counters["frames/s"] = seconds > 0 ? frames / seconds : 0;
    state.counters["bytes/s"] = seconds > 0 ? 2.0 * static_cast<double>(samples) / seconds : 0;
    state.counters["thread_cpu"] = seconds > 0 ? thread_cpu / seconds : 0;
    state.counters["gaps"] = static_cast<double>(gaps);
    state.counters["blocks_dropped"] = dropped;
    zk_bench::judge(state, "frames", frames, zk_bench::Goal::at_least, 0.95 * frequency_hz * 10);
    zk_bench::judge(state, "gaps", static_cast<double>(gaps), zk_bench::Goal::at_most, 0);
    zk_bench::judge(state, "blocks dropped", dropped, zk_bench::Goal::at_most, 0);
    zk_bench::judge(state, "errors " + std::to_string(buffer_error) + "/" + std::to_string(stop_result),
                    "no buffer or stop error", buffer_error == 0 && stop_result == 0);
}

} // namespace

BENCHMARK(four_inputs_at_800_khz_for_10_s)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
