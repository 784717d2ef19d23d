// MRK-4959 at 100 kHz (the highest rate the card takes): counters 0-2 with
// presets, the input port and the record number, self-describing, 3 s, with
// the card's clock at 1, 2, 4 and 8 times real time; every record is checked
// by its number. Each record costs 13 register reads. Then an MRK-4262 with
// 24 counters, 4 ports and the timer at 1 kHz for 5 s, the body busy-polling
// the status as the MRH cards do: beside rate and missed ticks, the ticks the
// driver reported lost against the ticks the card merged, and the scheduling
// the thread got.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "clocks.h"
#include "core/outside_libraries.h"
#include "devices/pci/mrk/mrk4262_card.h"
#include "devices/pci/mrk/mrk4959_card.h"
#include "measured_card.h"
#include "platform/scheduling.h"
#include "timer_paced_run.h"
#include "timer_paced_verdicts.h"
#include "verdicts.h"
#include "virtual_hardware.h"

namespace {

constexpr const char* card_name = "ox952:1:1";

bool load_card(benchmark::State& state, const std::string& entry) {
    ox952_library().load();
    return load_quiet_fixture(state, "cards:\n  - " + entry + "\n");
}

constexpr int mrk4959_channels = 5; // counters 0-2, the port, the record number

// Highest clock scale so far that lost nothing (0: none).
double loss_free_scale = 0;

void mrk4959_100khz(benchmark::State& state) {
    const double scale = double(state.range(0));
    char entry[160];
    std::snprintf(entry, sizeof entry,
                  "{bridge: ox952, device_id: 0x210, bus: 1, slot: 1, options: {signal: self-describing, clock_scale: %g}}",
                  scale);
    if (!load_card(state, entry)) return;
    int64_t records = 0, gaps = 0;
    double seconds = 0, cpu = 0, lost = 0;
    int error = 0;
    for (auto _ : state) {
        MeasuredCard<PciMrk4959c> card;
        card.card_index = 0;
        card.open();
        for (zk_u32 c = 0; c < 3; ++c) card.configure_channel(256 + c, 1000 * (c + 1), c, mrk4959_channels);
        card.configure_channel(512, 0, 3, mrk4959_channels);
        card.configure_channel(768, 0, 4, mrk4959_channels);
        double frequency = 100000;
        card.set_sampling_frequency(&frequency);
        std::vector<zk_u32> buffer(default_buffer_capacity);
        zk_u32 expected = 1; // record 0 is the dropped first frame
        const auto begin = std::chrono::steady_clock::now();
        card.start_acquisition(acquisition_timed);
        while (std::chrono::steady_clock::now() - begin < std::chrono::seconds(3)) {
            int count = int(buffer.size()) / mrk4959_channels * mrk4959_channels;
            try {
                card.read_buffer(buffer.data(), &count);
            } catch (const Error& e) {
                error = e.code();
                break;
            }
            for (int at = 0; at + mrk4959_channels <= count; at += mrk4959_channels) {
                const zk_u32 number = buffer[at + 4];
                if (number != (expected & 0xFFFFFF)) ++gaps;
                expected = number + 1;
                ++records;
            }
            if (count == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        try {
            card.stop_acquisition();
        } catch (const Error& e) {
            if (error == 0) error = e.code();
        }
        cpu = card.cpu_seconds.load();
        lost = model_value(card_name, "records_lost");
        card.close();
        state.SetIterationTime(seconds);
    }
    state.counters["scale"] = scale;
    state.counters["records/s"] = double(records) / seconds;
    state.counters["thread_cpu"] = cpu / seconds;
    state.counters["gaps"] = double(gaps);
    state.counters["lost"] = lost;
    state.counters["error"] = error;
    const bool loss = gaps > 0 || lost > 0 || error != 0;
    if (!loss && scale > loss_free_scale) loss_free_scale = scale;
    state.counters["loss_free_scale"] = loss_free_scale;
    if (scale == 1) {
        zk_bench::judge(state, "records lost at 100 kHz", double(gaps) + lost + (error ? 1 : 0), zk_bench::Goal::at_most, 0);
    } else {
        zk_bench::no_target(state, "a faster card clock shows the headroom; the highest loss-free scale is reported");
    }
}

void mrk4262_1khz(benchmark::State& state) {
    if (!load_card(state, "{bridge: ox952, device_id: 0x214, bus: 1, slot: 1, options: {signal: self-describing}}"))
        return;
    constexpr int channels = 24 + 4 + 1;
    TimerPacedRun run;
    for (auto _ : state) {
        PciMrk4262c card;
        card.card_index = 0;
        card.open();
        for (zk_u32 k = 0; k < 24; ++k) card.configure_channel(256 + k, 0, k, channels);
        for (zk_u32 p = 0; p < 4; ++p) card.configure_channel(512 + p, 0, 24 + p, channels);
        card.configure_channel(768, 0, 28, channels);
        double frequency = 1000;
        card.set_sampling_frequency(&frequency);
        run_timer_paced(card, card_name, channels, std::chrono::seconds(5), run);
        card.close();
        state.SetIterationTime(run.seconds);
    }
    state.counters["samples/s"] = double(run.samples) / run.seconds;
    state.counters["cpu/s"] = run.cpu / run.seconds;
    state.counters["missed_ticks"] = run.missed;
    state.counters["reported_lost"] = run.reported;
    state.counters["error"] = run.error;
    // The first frame of a start is dropped and the last ones may be in flight: 1 % slack.
    zk_bench::judge(state, "samples/s", double(run.samples) / run.seconds, zk_bench::Goal::at_least, 29000 * 0.99);
    zk_bench::judge(state, "missed ticks", run.missed, zk_bench::Goal::at_most, 0);
    judge_reported_loss(state, run.missed, run.reported, run.error);
    show_scheduling(state, run.real_time);
}

} // namespace

BENCHMARK(mrk4959_100khz)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(mrk4262_1khz)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
