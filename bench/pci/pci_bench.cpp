// Register accessors of an open card: through the access library's seam on a
// virtual register-file card (logging off), from one and from two threads on
// one card, and the volatile fallback over ordinary memory beside them.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/outside_libraries.h"
#include "devices/pci/pci_device_ox9162.h"
#include "devices/pci/register_window.h"
#include "verdicts.h"
#include "zorek_sim/control.h"

namespace {

// Ten times the byte-read rate of the fastest analog stream (100 000 words/s,
// two reads each), in one thread.
constexpr double target_rate = 2e6;

class BenchCard : public PciDeviceOx9162 {
public:
    std::unique_ptr<GenericDevice> clone() const override { return std::make_unique<BenchCard>(*this); }
    const char* type_name() const override { return "BENCH"; }
    void open() override { open_with([] {}); }
};

// One card, opened once for every benchmark and thread.
PciDevice& seam_card() {
    static BenchCard* card = [] {
        ox9162_library().load();
        const char* fixture = "cards: [{bridge: ox9162, device_id: 0x101, bus: 1, slot: 1, model: register-file}]";
        if (zk_sim_load_fixture_text(fixture) != ZK_SIM_OK || zk_sim_set_setting("logging", 0) != ZK_SIM_OK) {
            std::fprintf(stderr, "virtual hardware: %s\n", zk_sim_refusal());
            std::exit(1);
        }
        auto* opened = new BenchCard;
        opened->card_index = 0;
        opened->open();
        return opened;
    }();
    return *card;
}

// The fallback's accessors on memory that stands for a mapped window.
std::vector<uint32_t> plain_memory(2048 / 4);

// Runs access(offset) per iteration, each thread on a register of its own (as
// an acquisition thread and a caller would), and reports the rate.
template <class Access>
void measure(benchmark::State& state, Access access) {
    const zk_u32 offset = 4 * zk_u32(state.thread_index());
    const auto begin = std::chrono::steady_clock::now();
    for (auto _ : state) access(offset);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    state.counters["accesses/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    if (state.thread_index() != 0) return;
    if (state.threads() == 1)
        zk_bench::judge(state, "rate", double(state.iterations()) / seconds, zk_bench::Goal::at_least, target_rate,
                        "accesses/s");
    else
        zk_bench::no_target(state, "two threads on one card: shown beside the single thread");
}

void get_reg8_through_the_seam(benchmark::State& state) {
    const PciDevice& card = seam_card();
    measure(state, [&](zk_u32 offset) { benchmark::DoNotOptimize(card.get_reg8(offset)); });
}

void set_reg8_through_the_seam(benchmark::State& state) {
    const PciDevice& card = seam_card();
    zk_u32 value = 0;
    measure(state, [&](zk_u32 offset) { card.set_reg8(offset, 0, ++value); });
}

void get_reg8_volatile_fallback(benchmark::State& state) {
    const RegisterWindow window = RegisterWindow::over_memory(plain_memory.data());
    measure(state, [&](zk_u32 offset) { benchmark::DoNotOptimize(window.read8(offset)); });
}

void set_reg8_volatile_fallback(benchmark::State& state) {
    const RegisterWindow window = RegisterWindow::over_memory(plain_memory.data());
    zk_u32 value = 0;
    measure(state, [&](zk_u32 offset) { window.write8(offset, ++value); });
}

} // namespace

BENCHMARK(get_reg8_through_the_seam)->Threads(1)->Threads(2)->UseRealTime();
BENCHMARK(set_reg8_through_the_seam)->Threads(1)->Threads(2)->UseRealTime();
BENCHMARK(get_reg8_volatile_fallback)->Threads(1)->Threads(2)->UseRealTime();
BENCHMARK(set_reg8_volatile_fallback)->Threads(1)->Threads(2)->UseRealTime();
