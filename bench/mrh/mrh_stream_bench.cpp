// An MRH-4553C streaming all six ports and the timer (768) at 1000 Hz for
// 5 s, self-describing, with the model's logging off. The body busy-polls the
// status register by design (the card has no interrupt path), so about one
// core is its price; what counts is that every tick becomes a frame and is
// acknowledged soon, and that a tick the card merged is never lost silently:
// the driver ends the run with 104 and reports as many lost ticks as the card
// merged. Shown beside them: the scheduling the thread got. Then a stop while
// the timer is silent, which must end at the body's next look.
#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>
#include <vector>

#include "clocks.h"
#include "core/outside_libraries.h"
#include "devices/pci/mrh/mrh_card.h"
#include "platform/scheduling.h"
#include "timer_paced_run.h"
#include "timer_paced_verdicts.h"
#include "verdicts.h"
#include "virtual_hardware.h"

namespace {

constexpr auto run_time = std::chrono::seconds(5);
constexpr const char* card_name = "ox952:1:1";
constexpr int channels = 7; // ports 0..5 and the timer

bool load_card(benchmark::State& state) {
    ox952_library().load();
    const char* fixture =
        "cards:\n"
        "  - {bridge: ox952, device_id: 0x302, bus: 1, slot: 1, options: {signal: self-describing}}\n";
    return load_quiet_fixture(state, fixture);
}

void configure(PciMrh4553c& card, double frequency) {
    for (zk_u32 k = 0; k < 6; ++k) card.configure_channel(512 + k, 0, k, channels);
    card.configure_channel(768, 0, 6, channels);
    card.set_sampling_frequency(&frequency);
}

void mrh_4553c_stream(benchmark::State& state) {
    if (!load_card(state)) return;
    TimerPacedRun run;
    for (auto _ : state) {
        PciMrh4553c card;
        card.card_index = 0;
        card.open();
        configure(card, 1000);
        run_timer_paced(card, card_name, channels, run_time, run);
        card.close();
        state.SetIterationTime(run.seconds);
    }
    const double median = model_value(card_name, "ack_latency_median_us");
    const double p99 = model_value(card_name, "ack_latency_p99_us");
    state.counters["cpu/s"] = run.cpu / run.seconds;
    state.counters["samples/s"] = double(run.samples) / run.seconds;
    state.counters["missed_ticks"] = run.missed;
    state.counters["reported_lost"] = run.reported;
    state.counters["error"] = run.error;
    state.counters["ack_median_us"] = median;
    state.counters["ack_p99_us"] = p99;
    state.counters["ack_max_us"] = model_value(card_name, "ack_latency_max_us");
    // The first frame of a start is dropped and the last ones may be in flight: 1 % slack.
    zk_bench::judge(state, "samples/s", double(run.samples) / run.seconds, zk_bench::Goal::at_least, 7000 * 0.99);
    zk_bench::judge(state, "missed ticks", run.missed, zk_bench::Goal::at_most, 0);
    judge_reported_loss(state, run.missed, run.reported, run.error);
    zk_bench::judge(state, "ack p99", p99, zk_bench::Goal::at_most, 500, "us");
    show_scheduling(state, run.real_time);
}

void mrh_stop_without_ticks(benchmark::State& state) {
    if (!load_card(state)) return;
    double longest = 0;
    for (auto _ : state) {
        PciMrh4553c card;
        card.card_index = 0;
        card.open();
        configure(card, 100);
        card.start_acquisition(acquisition_timed);
        card.write_register(520, 0); // the timer stops: no tick will come
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const auto begin = std::chrono::steady_clock::now();
        card.stop_acquisition();
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
        longest = std::max(longest, ms);
        card.close();
        state.SetIterationTime(ms / 1000);
    }
    state.counters["stop_ms_max"] = longest;
    zk_bench::judge(state, "longest stop", longest, zk_bench::Goal::at_most, 20, "ms");
}

} // namespace

BENCHMARK(mrh_4553c_stream)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(mrh_stop_without_ticks)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);
