// A measured run end to end: a virtual WENO-8257 in self-describing mode,
// the list [a0 r0] at 40 000 Hz (timer 50), streamed for 10 s through the
// exports and drained with Zk_Get_Buffer_Data. Expected: about 400 000
// frames, no gap in the record numbers, no overflow.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "api/library_context.h"
#include "core/configuration.h"
#include "core/configuration_storage.h"
#include "core/outside_libraries.h"
#include "verdicts.h"
#include "zorek_lyn36.h"
#include "zorek_sim/control.h"

namespace {

constexpr double frequency_hz = 40000;
constexpr auto run_time = std::chrono::seconds(10);

// Configuration and lock files of this run only, removed at exit.
class PrivateDirectories {
public:
    PrivateDirectories() {
        std::string pattern = std::filesystem::temp_directory_path().string() + "/zk-weno82-bench-XXXXXX";
        if (!mkdtemp(pattern.data())) return;
        path_ = pattern;
        for (const char* name : {"user", "system", "runtime"}) std::filesystem::create_directory(path_ + "/" + name);
        setenv("ZOREK_LYN36_USER_DIR", (path_ + "/user").c_str(), 1);
        setenv("ZOREK_LYN36_SYSTEM_DIR", (path_ + "/system").c_str(), 1);
        setenv("ZOREK_VIRTUAL_RUNTIME_DIR", (path_ + "/runtime").c_str(), 1);
        unsetenv("ZOREK_VIRTUAL_HARDWARE");
    }
    ~PrivateDirectories() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    bool ready() const { return !path_.empty(); }

private:
    std::string path_;
};
const PrivateDirectories directories;

void configure_one_module() {
    ConfigurationStorage storage;
    Configuration document(&storage);
    document.use_local_scope = true;
    auto device = std::make_unique<ConfiguredDevice>();
    device->device_type = "WENO-8257";
    device->unique_identifier = "usb1_0403C250BENCH";
    device->readable_unique_identifier = "sn:BENCH";
    device->serial_number = "BENCH";
    ParameterMap& alias = device->aliases["RUN"];
    for (const auto& [id, num] : std::vector<std::pair<int, double>>{
             {0, 0}, {14, 0}, {71, 0}, {72, 0}, {73, 0}, {74, 0}, {75, 3}, {76, 8}, {280, 0}})
        alias[id] = {id, num, "", parameter_has_number};
    document.devices.push_back(std::move(device));
    document.save(per_user_scope);
}

void stream_40_khz_for_10_s(benchmark::State& state) {
    load_shared_libraries();
    if (!directories.ready() || !ftd2xx_library().loaded()) {
        state.SkipWithError("no virtual D2XX library or no temporary directory");
        return;
    }
    if (zk_sim_load_fixture_text("modules: [{model: weno-8257, serial: BENCH, options: {values: self-describing}}]") !=
        ZK_SIM_OK) {
        state.SkipWithError(zk_sim_refusal());
        return;
    }
    configure_one_module();
    install_library_context(std::make_unique<LibraryContext>());

    int64_t frames = 0, gaps = 0;
    int stop_result = -1, buffer_error = 0;
    double seconds = 0;
    for (auto _ : state) {
        unsigned int handle = 0;
        double frequency = frequency_hz, period = 0;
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
                if ((block[i] & 0xFFF) != (expected & 0xFFF)) ++gaps;
                expected = (block[i] & 0xFFF) + 1;
            }
            frames += received;
            if (received == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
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
    zk_bench::judge(state, "frames", static_cast<double>(frames), zk_bench::Goal::at_least, 0.95 * frequency_hz * 10);
    zk_bench::judge(state, "gaps", static_cast<double>(gaps), zk_bench::Goal::at_most, 0);
    zk_bench::judge(state, "errors " + std::to_string(buffer_error) + "/" + std::to_string(stop_result),
                    "no buffer or stop error", buffer_error == 0 && stop_result == 0);
}

} // namespace

BENCHMARK(stream_40_khz_for_10_s)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
