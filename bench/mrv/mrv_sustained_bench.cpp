// Sustained streams: the full 34-entry list (32 inputs, both counters) at its
// clamped maximum for 3 s on an MRV-4267AL (64 KiB memory) and an MRV-4657AL
// (256 bytes), with the card's clock at 1, 2, 4, 8 and 16 times real time.
// Every frame is checked, and what the card lost is held against what the
// driver reported: at scale 1 a loss the driver did not report (Error 104) is
// a failure. Above it the card runs faster than the rate the driver
// programmed and paces its overrun watch by, so no target applies there; the
// figures show how far the body keeps up.
#include <benchmark/benchmark.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "core/outside_libraries.h"
#include "devices/pci/mrv/mrv_card.h"
#include "measured_card.h"
#include "verdicts.h"
#include "virtual_hardware.h"

namespace {

constexpr auto run_time = std::chrono::seconds(3);
constexpr int list_length = 34;
constexpr int overrun_error = 104;

// Checks self-describing frames of the full list: input j carries
// (j << 8) + the scan index, counter k the index + k * 0x8000 (16 bits).
struct FrameCheck {
    int64_t frames = 0;
    int64_t gaps = 0;       // frames missing between two that arrived
    int64_t bad_frames = 0; // frames not whole
    bool started = false;
    zk_u32 index = 0;

    void check(const zk_u32* samples, int count) {
        for (int f = 0; f + list_length <= count; f += list_length) {
            const zk_u32* frame = samples + f;
            const zk_u32 got = frame[32];
            bool whole = frame[33] == ((got + 0x8000) & 0xFFFF);
            for (zk_u32 j = 0; j < 32; ++j) whole = whole && frame[j] == (((j << 8) + got) & 0xFFFF);
            ++frames;
            if (!whole) {
                ++bad_frames; // a shifted stream: its index says nothing
                continue;
            }
            if (started && got != ((index + 1) & 0xFFFF)) gaps += (got - index - 1) & 0xFFFF;
            index = got;
            started = true;
        }
    }
};

// What the card lost held against what the driver reported: no loss, or a
// loss reported as an overrun.
void judge_loss(benchmark::State& state, double scale, bool loss, int driver_error) {
    const std::string seen = std::string(loss ? "loss" : "no loss") + ", driver error " + std::to_string(driver_error);
    if (scale != 1.0) return zk_bench::no_target(state, "the card runs faster than programmed", seen);
    zk_bench::judge(state, seen, "no loss, or Error 104", !loss || driver_error == overrun_error);
}

template <class Card>
void sustained(benchmark::State& state, int slot) {
    const double scale = double(state.range(0));
    const std::string card_name = "ox9162:1:" + std::to_string(slot);
    ox9162_library().load();
    char fixture[512];
    std::snprintf(fixture, sizeof fixture,
                  "cards:\n"
                  "  - {bridge: ox9162, device_id: 0x147, bus: 1, slot: 1, options: {signal: self-describing, clock_scale: %g}}\n"
                  "  - {bridge: ox9162, device_id: 0x141, bus: 1, slot: 2, options: {signal: self-describing, clock_scale: %g}}\n",
                  scale, scale);
    if (!load_quiet_fixture(state, fixture)) return;

    FrameCheck check;
    double frequency = 1e6, seconds = 0, cpu = 0;
    int driver_error = 0;
    for (auto _ : state) {
        MeasuredCard<Card> card;
        card.card_index = slot - 1;
        card.open();
        for (zk_u32 i = 0; i < 32; ++i) card.configure_channel(i, 0, i, list_length);
        card.configure_channel(256, 0, 32, list_length);
        card.configure_channel(257, 0, 33, list_length);
        card.set_sampling_frequency(&frequency);
        std::vector<zk_u32> samples(default_buffer_capacity);
        const auto begin = std::chrono::steady_clock::now();
        card.start_acquisition(acquisition_timed);
        while (std::chrono::steady_clock::now() - begin < run_time) {
            int count = int(samples.size()) / list_length * list_length;
            try {
                card.read_buffer(samples.data(), &count);
            } catch (const Error& e) {
                driver_error = e.code();
                break;
            }
            check.check(samples.data(), count);
            if (count == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        try {
            card.stop_acquisition();
        } catch (const Error& e) {
            // A run that failed reports its error at the stop as well.
            if (driver_error == 0) driver_error = e.code();
        }
        cpu = card.cpu_seconds.load();
        card.close();
        state.SetIterationTime(seconds);
    }
    const double lost = model_value(card_name.c_str(), "lost_words");
    const double dropped = model_value(card_name.c_str(), "dropped_triggers");
    state.counters["scale"] = scale;
    state.counters["scan_hz"] = frequency;
    state.counters["frames/s"] = double(check.frames) / seconds;
    state.counters["thread_cpu"] = cpu / seconds;
    state.counters["lost_words"] = lost;
    state.counters["dropped"] = dropped;
    state.counters["gaps"] = double(check.gaps);
    state.counters["bad_frames"] = double(check.bad_frames);
    state.counters["error"] = driver_error;
    const bool loss = lost > 0 || dropped > 0 || check.gaps > 0 || check.bad_frames > 0;
    judge_loss(state, scale, loss, driver_error);
}

void mrv_4267al_full_list(benchmark::State& state) { sustained<PciMrv4267al>(state, 1); }
void mrv_4657al_full_list(benchmark::State& state) { sustained<PciMrv4657al>(state, 2); }

} // namespace

BENCHMARK(mrv_4267al_full_list)->RangeMultiplier(2)->Range(1, 16)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(mrv_4657al_full_list)->RangeMultiplier(2)->Range(1, 16)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
