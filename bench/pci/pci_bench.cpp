// Register accessors of an open card: through the access library's seam on a
// virtual register-file card (logging off), from one and from two threads, and
// the volatile fallback over ordinary memory beside them.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/outside_libraries.h"
#include "devices/pci/pci_device_ox9162.h"
#include "devices/pci/register_window.h"
#include "zorek_sim/control.h"

namespace {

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
        if (zk_sim_load_fixture_text("cards: [{bridge: ox9162, device_id: 0x101, bus: 1, slot: 1, model: register-file}]") !=
                ZK_SIM_OK ||
            zk_sim_set_setting("logging", 0) != ZK_SIM_OK) {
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

// Each thread its own register, as an acquisition thread and a caller would.
zk_u32 offset_of(const benchmark::State& state) { return 4 * zk_u32(state.thread_index()); }

void get_reg8_through_the_seam(benchmark::State& state) {
    PciDevice& card = seam_card();
    const zk_u32 offset = offset_of(state);
    for (auto _ : state) benchmark::DoNotOptimize(card.get_reg8(offset));
    state.SetItemsProcessed(state.iterations());
}

void set_reg8_through_the_seam(benchmark::State& state) {
    PciDevice& card = seam_card();
    const zk_u32 offset = offset_of(state);
    zk_u32 value = 0;
    for (auto _ : state) card.set_reg8(offset, 0, ++value);
    state.SetItemsProcessed(state.iterations());
}

// The fallback's accessors on memory that stands for a mapped window.
std::vector<uint32_t> plain_memory(2048 / 4);

void read8_volatile_fallback(benchmark::State& state) {
    const RegisterWindow window = RegisterWindow::over_memory(plain_memory.data());
    const zk_u32 offset = offset_of(state);
    for (auto _ : state) benchmark::DoNotOptimize(window.read8(offset));
    state.SetItemsProcessed(state.iterations());
}

void write8_volatile_fallback(benchmark::State& state) {
    const RegisterWindow window = RegisterWindow::over_memory(plain_memory.data());
    const zk_u32 offset = offset_of(state);
    zk_u32 value = 0;
    for (auto _ : state) window.write8(offset, ++value);
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(get_reg8_through_the_seam)->Threads(1)->Threads(2)->UseRealTime();
BENCHMARK(set_reg8_through_the_seam)->Threads(1)->Threads(2)->UseRealTime();
BENCHMARK(read8_volatile_fallback)->Threads(1)->Threads(2)->UseRealTime();
BENCHMARK(write8_volatile_fallback)->Threads(1)->Threads(2)->UseRealTime();
