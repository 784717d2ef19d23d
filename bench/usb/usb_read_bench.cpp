// The provider's read as the fastest module stream uses it: 1040-byte blocks
// (in pieces of 256) from an interface whose queue never runs dry. The
// WENO-9 at 800 kHz on four inputs streams about 6.5 MB/s; the provider must
// keep up with four times that.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "core/outside_libraries.h"
#include "devices/usb/ftdi_d2xx_provider.h"
#include "verdicts.h"
#include "zorek_sim/control.h"

namespace {

constexpr size_t block_size = 1040;
constexpr double target_bytes_per_second = 26e6;
// Well above the target, so the stream is never what waits.
const char* const streaming_module =
    "modules: [{model: loopback, vid: 0xB3C0, pid: 0x91F0, serial: BENCH, options: {stream: 100000000}}]";

void provider_read_1040(benchmark::State& state) {
    load_shared_libraries();
    if (!ftd2xx_library().loaded()) {
        state.SkipWithError(ftd2xx_library().failure().c_str());
        return;
    }
    if (zk_sim_load_fixture_text(streaming_module) != ZK_SIM_OK) {
        state.SkipWithError(zk_sim_refusal());
        return;
    }
    FtdiD2xxProvider provider;
    const UsbInterface interface{-1, 0xB3C0, 0x91F0, "BENCH"};
    std::vector<uint8_t> block(block_size);
    int64_t bytes = 0;
    double seconds = 0;
    try {
        provider.open(interface);
        for (auto _ : state) {
            const auto begin = std::chrono::steady_clock::now();
            const size_t got = provider.read(interface, block.data(), block.size());
            const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
            state.SetIterationTime(elapsed);
            seconds += elapsed;
            bytes += static_cast<int64_t>(got);
            if (got != block.size()) {
                state.SkipWithError("short read");
                break;
            }
        }
        provider.close(interface);
    } catch (const Error& e) {
        state.SkipWithError(e.what());
        return;
    }
    const double rate = seconds > 0 ? static_cast<double>(bytes) / seconds : 0;
    state.SetBytesProcessed(bytes);
    state.counters["MB/s"] = rate / 1e6;
    state.counters["x_target"] = rate / target_bytes_per_second;
    zk_bench::judge(state, "rate", rate, zk_bench::Goal::at_least, target_bytes_per_second, "B/s");
}

} // namespace

BENCHMARK(provider_read_1040)->UseManualTime()->MinTime(1.0)->Unit(benchmark::kMicrosecond);
