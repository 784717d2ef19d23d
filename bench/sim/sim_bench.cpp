// The virtual hardware must never be what limits a driver benchmark: register
// accesses through the seam, and a 256-byte write and read through loopback,
// with the default settings (logging on).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "zorek_outside/ftd2xx.h"
#include "zorek_outside/ox952.h"
#include "verdicts.h"
#include "zorek_sim/control.h"

namespace {

// The driver benchmarks that run over these paths carry the targets.
const char* const no_target_reason = "the virtual hardware's own cost, for the driver benchmarks";

// Loads one register-file card on the ox952 bridge, opens card 0 and fetches its register access
// table; a skip recorded here happens before the caller's timing loop, so that loop never runs and
// never calls through an unfilled table.
ZkRegisterAccess open_register_file(benchmark::State& state) {
    ZkRegisterAccess access{};
    uint32_t count = 0;
    // The || chain stops at the first nonzero result, so each later call runs only if every
    // earlier one succeeded.
    if (zk_sim_load_fixture_text("cards: [{bridge: ox952, device_id: 0x302, bus: 3, slot: 12, model: register-file}]") != 0 ||
        OX952_CardsInSystem(&count) != 0 || OX952_Open(0, 1) != 0 || OX952_RegisterAccess(0, 0, &access) != 0)
        state.SkipWithError(zk_sim_refusal());
    return access;
}

void seam_read8(benchmark::State& state) {
    const ZkRegisterAccess access = open_register_file(state);
    uint32_t offset = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(access.read8(access.context, offset));
        // The mask keeps offsets 4-byte aligned inside the first 1024 bytes: after 1020 comes
        // (1020 + 4) & 1023 = 0.
        offset = (offset + 4) & 1023;
    }
    OX952_Close(0);
    zk_bench::no_target(state, no_target_reason);
}

void seam_write32(benchmark::State& state) {
    const ZkRegisterAccess access = open_register_file(state);
    uint32_t offset = 0;
    for (auto _ : state) {
        // Writes the offset's low byte, so offset 260 writes 4.
        access.write32(access.context, offset, offset & 0xFF);
        offset = (offset + 4) & 1023;
    }
    OX952_Close(0);
    zk_bench::no_target(state, no_target_reason);
}

void loopback_write_read_256(benchmark::State& state) {
    uint32_t count = 0;
    FT_HANDLE handle = nullptr;
    if (zk_sim_load_fixture_text("modules: [{model: loopback, serial: BENCH}]") != 0 ||
        FT_CreateDeviceInfoList(&count) != FT_OK || FT_Open(0, &handle) != FT_OK ||
        FT_SetTimeouts(handle, 2000, 2000) != FT_OK) {
        state.SkipWithError(zk_sim_refusal());
        return;
    }
    std::vector<uint8_t> out(256), in(256);
    // Bytes 0 to 255, each distinct.
    for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(i);
    for (auto _ : state) {
        uint32_t written = 0, read = 0;
        FT_Write(handle, out.data(), 256, &written);
        FT_Read(handle, in.data(), 256, &read);
        // Either direction moving fewer than 256 bytes marks the run as skipped.
        if (written != 256 || read != 256) state.SkipWithError("short transfer");
    }
    FT_Close(handle);
    zk_bench::no_target(state, no_target_reason);
}

} // namespace

// Each benchmark runs ten times, and only the aggregates over those ten runs are reported.
BENCHMARK(seam_read8)->Repetitions(10)->ReportAggregatesOnly(true);
BENCHMARK(seam_write32)->Repetitions(10)->ReportAggregatesOnly(true);
BENCHMARK(loopback_write_read_256)->Repetitions(10)->ReportAggregatesOnly(true);
