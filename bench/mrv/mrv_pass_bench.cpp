// CPU per word of the acquisition body: one pass (address read, paged copy,
// reordering, push) over an MRV-4267AL whose 64 KiB memory holds 32766
// unread words, with the card's clock stopped and access logging off.
#include <benchmark/benchmark.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "core/outside_libraries.h"
#include "devices/pci/mrv/mrv_card.h"
#include "verdicts.h"
#include "zorek_sim/control.h"

namespace {

constexpr const char* card_name = "ox9162:1:1";
constexpr double target_words_per_second = 1e6; // ten times the fastest card

// A card whose passes the benchmark drives itself.
class PassCard : public PciMrv4267al {
public:
    using PciMrv4267al::SampleReader;
    void acquisition_body() override {}
    std::unique_ptr<SampleReader> reader() { return std::make_unique<SampleReader>(*this, false); }
    void drain() {
        int requested = INT_MAX;
        read_buffer(scratch.data(), &requested);
    }
    std::vector<zk_u32> scratch = std::vector<zk_u32>(default_buffer_capacity);
};

void check(int result, const char* what) {
    if (result == ZK_SIM_OK) return;
    std::fprintf(stderr, "%s: %s\n", what, zk_sim_refusal());
    std::exit(1);
}

void body_pass(benchmark::State& state) {
    ox9162_library().load();
    check(zk_sim_load_fixture_text("cards: [{bridge: ox9162, device_id: 0x147, bus: 1, slot: 1, options: "
                                   "{signal: self-describing, manual_clock: 1, init_time_us: 0}}]"),
          "fixture");
    check(zk_sim_set_setting("logging", 0), "logging");
    PassCard card;
    card.card_index = 0;
    card.open();
    // {0 r0, 8 r5, counter 1}: three words per 42 us scan.
    card.configure_channel(0, 0, 0, 3);
    card.configure_channel(8, 5, 1, 3);
    card.configure_channel(257, 0, 2, 3);
    double frequency = 1e6;
    card.set_sampling_frequency(&frequency);
    card.start_acquisition(acquisition_timed);
    constexpr int scans = 10922; // 32766 words: the most a full memory shows
    check(zk_sim_set(card_name, "advance_us", scans * 42.0), "advance");
    double address = 0;
    check(zk_sim_get(card_name, "address", &address), "address");
    const int64_t words = int64_t(address) / 2;

    std::unique_ptr<PassCard::SampleReader> reader = card.reader();
    std::chrono::duration<double> passing{0};
    for (auto _ : state) {
        state.PauseTiming();
        reader->rewind();
        card.drain();
        state.ResumeTiming();
        const auto begin = std::chrono::steady_clock::now();
        reader->pass();
        passing += std::chrono::steady_clock::now() - begin;
    }
    card.stop_acquisition();
    card.close();

    state.SetItemsProcessed(state.iterations() * words);
    state.counters["words"] = double(words);
    state.counters["ns/word"] = benchmark::Counter(double(state.iterations() * words),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["words/s"] = benchmark::Counter(double(state.iterations() * words), benchmark::Counter::kIsRate);
    const double rate = double(state.iterations() * words) / passing.count();
    zk_bench::judge(state, "rate", rate, zk_bench::Goal::at_least, target_words_per_second, "words/s");
}

} // namespace

BENCHMARK(body_pass)->Unit(benchmark::kMillisecond)->MinTime(1.0);
