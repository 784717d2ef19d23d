// MRV-4267C drain and decode. Its fastest fill is 128 four-byte entries at
// their clamped maximum, 7812.5 scans/s or 4 MB/s, each byte one register
// read. First the body's passes over a frozen card: a FIFO pre-filled with
// 127 such scans (65024 bytes), the first ring of them (32768 bytes) drained
// and decoded into frames, against 2.5 times the fastest fill. Then 3 s of that list through a data request that
// checks every frame, at card clock scales 1, 2 and 4.
#include <benchmark/benchmark.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/outside_libraries.h"
#include "devices/pci/mrv4267c/mrv4267c_card.h"
#include "measured_card.h"
#include "verdicts.h"
#include "virtual_hardware.h"
#include "zorek_sim/control.h"

namespace {

constexpr const char* card_name = "ox952:1:1";
constexpr int entries = 128;
constexpr int bytes_per_scan = entries * 4;
constexpr double fastest_fill = 7812.5 * bytes_per_scan; // bytes/s

bool load_card(benchmark::State& state, const std::string& options) {
    ox952_library().load();
    return load_quiet_fixture(
        state, "cards:\n  - {bridge: ox952, device_id: 0x240, bus: 1, slot: 1, options: {" + options + "}}\n");
}

void configure(GenericDevice& card) {
    for (int i = 0; i < entries; ++i) card.configure_channel(768, 0, zk_u32(i), entries);
    double frequency = 1e6;
    card.set_sampling_frequency(&frequency);
}

void mrv4267c_drain_and_decode(benchmark::State& state) {
    if (!load_card(state, "signal: self-describing, fifo_depth: 65535, manual_clock: 1")) return;
    constexpr int scans = 127; // 65024 bytes
    double bytes = 0, seconds = 0;
    for (auto _ : state) {
        PciMrv4267cl card;
        card.card_index = 0;
        card.open();
        configure(card);
        card.start_acquisition(acquisition_timed);
        // The card fills its FIFO at once, then its clock stands still.
        zk_sim_set(card_name, "advance_us", scans * 128.0 + 100);
        // The body decodes once a ring's worth (64 scans) has gathered; the
        // first frame of a start is dropped.
        constexpr int decoded = PciMrv4267cx::ring_bytes / bytes_per_scan;
        const auto begin = std::chrono::steady_clock::now();
        while (card.buffered_count() < (decoded - 1) * entries) std::this_thread::yield();
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        card.stop_acquisition();
        card.close();
        bytes += decoded * bytes_per_scan;
        seconds += elapsed;
        state.SetIterationTime(elapsed);
    }
    state.counters["bytes/s"] = bytes / seconds;
    zk_bench::judge(state, "drain and decode", bytes / seconds, zk_bench::Goal::at_least, 2.5 * fastest_fill, "bytes/s");
}

// Frames checked as they arrive: each column the scan number, one more per frame.
struct Checker {
    std::mutex mutex;
    int64_t frames = 0, bad = 0;
    zk_u32 next = 1;
    static void callback(zk_u32, void* user, zk_u32* samples, zk_u32 count) {
        auto& self = *static_cast<Checker*>(user);
        std::lock_guard lock(self.mutex);
        for (zk_u32 f = 0; f < count; ++f, ++self.next, ++self.frames)
            for (int j = 0; j < entries; ++j)
                if (samples[f * entries + j] != self.next) {
                    ++self.bad;
                    self.next = samples[f * entries + j];
                    break;
                }
    }
};

double loss_free_scale = 0;

void mrv4267c_sustained(benchmark::State& state) {
    const double scale = double(state.range(0));
    if (!load_card(state, "signal: self-describing, clock_scale: " + std::to_string(scale))) return;
    Checker checker;
    double seconds = 0, cpu = 0;
    int error = 0;
    for (auto _ : state) {
        MeasuredCard<PciMrv4267cl> card;
        card.card_index = 0;
        card.open();
        configure(card);
        card.start_acquisition(acquisition_timed);
        card.start_data_request(Checker::callback, -1, entries * 500, 0, &checker);
        const auto begin = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(3));
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        try {
            card.stop_data_request();
            card.stop_acquisition();
        } catch (const Error& e) {
            error = e.code();
        }
        cpu = card.cpu_seconds.load();
        card.close();
        state.SetIterationTime(seconds);
    }
    const double lost = model_value(card_name, "lost_bytes"), dropped = model_value(card_name, "dropped_triggers"),
                 underflows = model_value(card_name, "underflows");
    state.counters["scale"] = scale;
    state.counters["frames/s"] = double(checker.frames) / seconds;
    state.counters["thread_cpu"] = cpu / seconds;
    state.counters["lost_bytes"] = lost;
    state.counters["dropped"] = dropped;
    state.counters["underflows"] = underflows;
    state.counters["bad_frames"] = double(checker.bad);
    state.counters["error"] = error;
    const bool loss = lost > 0 || dropped > 0 || underflows > 0 || checker.bad > 0 || error != 0;
    if (!loss && scale > loss_free_scale) loss_free_scale = scale;
    state.counters["loss_free_scale"] = loss_free_scale;
    if (scale == 1) zk_bench::judge(state, loss ? "a loss" : "no loss", "no loss at 4 MB/s", !loss);
    else zk_bench::no_target(state, "a faster card clock shows the headroom; the highest loss-free scale is reported");
}

} // namespace

BENCHMARK(mrv4267c_drain_and_decode)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(mrv4267c_sustained)->Arg(1)->Arg(2)->Arg(4)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
