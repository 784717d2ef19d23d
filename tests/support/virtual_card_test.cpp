/*
 * Supports PCI card tests over virtual hardware. install turns a list of CardEntry into a fixture
 * text and a per-user configuration with one alias per card, placing each card at bus 1, slot i+1,
 * behind the bridge its device id belongs to. Tests then address a card by its virtual hardware
 * name, bridge:1:slot, to read and set model values and to read its access log. The buffer helpers
 * pull samples with Zk_Get_Buffer_Data. The tick helpers move a card's manual clock either from
 * the test thread (run_ticks) or from a background thread (LockstepTicks), and judge_ticks_by
 * makes the driver's timer-paced runs measure time by that clock.
 */
#include "support/virtual_card_test.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <thread>

#include "core/outside_libraries.h"
#include "devices/pci/pci_timer_card.h"
#include "devices/pci/pci_card_table.h"
#include "devices/pci/pci_registers.h"
#include "support/wait_until.h"

// Each name is created once per device id by building the card model. An unknown id records one
// failure and caches "?", so later calls with that id do not fail again. The returned pointer
// stays valid because std::map nodes never move.
const char* card_type_name(zk_u32 device_id) {
    static std::map<zk_u32, std::string> names;
    auto& name = names[device_id];
    if (name.empty()) {
        const auto device = create_pci_card(maker_pci_vendor_id, device_id);
        if (!device) ADD_FAILURE() << "no card model for device id " << device_id;
        name = device ? device->type_name() : "?";
    }
    return name.c_str();
}

// Device ids listed in ox952_device_ids, a list ended by 0, sit behind ox952; every other id,
// including unknown ones, gets ox9162.
std::string card_bridge(zk_u32 device_id) {
    for (const zk_u32* id = ox952_device_ids; *id != 0; ++id)
        if (*id == device_id) return "ox952";
    return "ox9162";
}

std::string card_unique_identifier(zk_u32 device_id, int slot) {
    char text[64];
    // Vendor id, device id, a fixed 0001 and the slot, each as four upper-case hex digits; for
    // example, device id 0x1234 at slot 2 ends in 123400010002.
    std::snprintf(text, sizeof text, "pci1_%04X%04X0001%04X", maker_pci_vendor_id, device_id, slot);
    return text;
}

// Returns after a fatal failure in the base SetUp, so that nothing runs on virtual hardware that
// failed to reset. A library that fails to load aborts the test with its failure text, before any
// context is started.
void VirtualCardTest::SetUp() {
    VirtualHardwareTest::SetUp();
    if (HasFatalFailure()) return;
    ox9162_library().load();
    ASSERT_TRUE(ox9162_library().loaded()) << ox9162_library().failure();
    ox952_library().load();
    ASSERT_TRUE(ox952_library().loaded()) << ox952_library().failure();
    start_library_context();
}

std::string card_name(zk_u32 device_id, int slot) {
    return card_bridge(device_id) + ":1:" + std::to_string(slot);
}

// Position i sits at slot i+1, so card(0) is the card in slot 1; at() throws for a position past
// install's list.
std::string VirtualCardTest::card(size_t i) const { return card_name(cards.at(i).device_id, int(i + 1)); }

std::string VirtualCardTest::fixture_text() const {
    // Violations are counted, so that a test names the first one.
    std::string text = "settings: {abort_on_violation: false}\ncards:\n";
    // Each card becomes one flow mapping, for example "- {bridge: ox952, device_id: 0x1234, bus:
    // 1, slot: 1, options: {...}}". options is pasted in raw, so it must be mapping entries.
    for (size_t i = 0; i < cards.size(); ++i) {
        // Only the fixed part must fit in 160 characters, because options is appended after
        // snprintf.
        char line[160];
        std::snprintf(line, sizeof line, "  - {bridge: %s, device_id: 0x%X, bus: 1, slot: %zu, options: {",
                      card_bridge(cards[i].device_id).c_str(), cards[i].device_id, i + 1);
        text += line + cards[i].options + "}}\n";
    }
    return text;
}

void VirtualCardTest::write_configuration() const {
    std::vector<ConfiguredDeviceRecord> devices;
    for (size_t i = 0; i < cards.size(); ++i) {
        const CardEntry& wanted = cards[i];
        ConfiguredDeviceRecord& device = devices.emplace_back();
        device.type = card_type_name(wanted.device_id);
        device.unique_identifier = card_unique_identifier(wanted.device_id, int(i + 1));
        device.readable_identifier = "bus:1 slot:" + std::to_string(i + 1);
        device.alias = wanted.alias;
        // Each override becomes a Parameter holding the id and value. The base write_configuration
        // starts every alias from the type's parameters, then applies these overrides and removes
        // the missing ids.
        for (const auto& [id, value] : wanted.parameters) device.overrides.push_back({id, value, "", 1});
        device.missing = wanted.missing;
    }
    VirtualHardwareTest::write_configuration(devices);
}

// cards is set first because fixture_text and write_configuration both read it. A fatal failure
// while loading the fixture leaves no configuration written.
void VirtualCardTest::install(const std::vector<CardEntry>& list, bool fixture_file) {
    cards = list;
    load_fixture(fixture_text(), fixture_file);
    if (HasFatalFailure()) return;
    write_configuration();
}

namespace {
std::vector<ZkSimCardAccess> card_log(const std::string& card) {
    // At most 4096 entries are fetched; count tells how many were filled, and the vector is shrunk
    // to that.
    std::vector<ZkSimCardAccess> entries(4096);
    uint32_t count = 0;
    EXPECT_EQ(zk_sim_card_log(card.c_str(), entries.data(), uint32_t(entries.size()), &count), ZK_SIM_OK);
    entries.resize(count);
    return entries;
}
} // namespace

std::vector<std::pair<zk_u32, zk_u32>> VirtualCardTest::writes(size_t i) const {
    std::vector<std::pair<zk_u32, zk_u32>> found;
    // Only writes to the register window count; reads and writes to other windows are dropped, and
    // the log order is kept.
    for (const ZkSimCardAccess& access : card_log(card(i)))
        if (access.direction == ZK_SIM_WRITE && access.window == ZK_CARD_WINDOW_REGISTERS)
            found.emplace_back(access.offset, access.value);
    return found;
}

std::vector<zk_u32> VirtualCardTest::writes_to(zk_u32 offset, size_t i) const {
    std::vector<zk_u32> values;
    for (const auto& [at, value] : writes(i))
        if (at == offset) values.push_back(value);
    return values;
}

// Counts every logged access, of either direction and to any window.
size_t VirtualCardTest::accesses(size_t i) const { return card_log(card(i)).size(); }

std::vector<zk_u32> VirtualCardTest::collect(unsigned int handle, size_t samples) {
    int result = 0;
    // Requests are 65536 words whatever samples is, so more than samples may come back. Success
    // requires a result of 0 and at least samples words.
    std::vector<zk_u32> all = drain_buffer(handle, samples, std::chrono::seconds(30), 65536, false, &result);
    if (result != 0) ADD_FAILURE() << "Zk_Get_Buffer_Data: " << result;
    EXPECT_GE(all.size(), samples);
    return all;
}

bool VirtualCardTest::take_until(unsigned int handle, std::vector<zk_u32>& taken, const std::function<bool()>& done,
                                 const char* what) {
    // On each check of wait_until, one block is requested and the received words are appended
    // before done() is asked, so a done() that looks at taken sees them.
    std::vector<zk_u32> block(65536);
    int result = 0;
    const bool held = wait_until(
        [&] {
            int received = 0;
            result = Zk_Get_Buffer_Data(handle, block.data(), zk_u32(block.size()), &received);
            taken.insert(taken.end(), block.begin(), block.begin() + received);
            // A failing request also ends the wait, so it is reported at once instead of at the
            // timeout.
            return result != 0 || done();
        },
        what);
    if (result != 0) ADD_FAILURE() << "Zk_Get_Buffer_Data: " << result << " while waiting for " << what;
    // A wait that held still counts as false if a request failed.
    return held && result == 0;
}

::testing::AssertionResult VirtualCardTest::run_ticks(int ticks, double tick_us, size_t width, const Samples& samples,
                                                      const FrameTest& ticked, size_t i) {
    using namespace std::chrono;
    // Polls done every 200 µs, giving up with false after 20 s.
    const auto wait = [](const std::function<bool()>& done) {
        const auto deadline = steady_clock::now() + seconds(20);
        while (!done()) {
            if (steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(microseconds(200));
        }
        return true;
    };
    constexpr double timer_bit = 0x10;
    // The body is waiting in its loop once the model's mask equals timer_bit.
    if (!wait([&] { return model("mask", i) == timer_bit; })) return ::testing::AssertionFailure() << "no body";
    // Raises the timer bit and waits until it is taken, until samples() yields anything, at most
    // 1000 times. Only a body already polling produces these frames, so the acknowledge it does
    // when enabling its timer can no longer swallow a tick.
    for (int raised = 0; samples().empty(); ++raised) {
        if (raised == 1000) return ::testing::AssertionFailure() << "the body takes no status";
        set_model("raise", timer_bit, i);
        if (!wait([&] { return model("pending", i) == 0; })) return ::testing::AssertionFailure() << "a raised bit stays";
    }
    // Counts the words of ticked frames, which only rises when a new ticked frame arrives.
    const auto tick_frames = [&] { return frames_where(samples(), width, ticked).size(); };
    for (int tick = 1; tick <= ticks; ++tick) {
        const size_t before = tick_frames();
        // One period per tick; for example, ticks 3 with tick_us 100 moves the clock 300 µs in
        // three steps, each waiting for its frame.
        set_model("advance_us", tick_us, i);
        if (!wait([&] { return tick_frames() > before; }))
            return ::testing::AssertionFailure() << "no frame for tick " << tick;
    }
    return ::testing::AssertionSuccess();
}

VirtualCardTest::Samples VirtualCardTest::buffered(unsigned int handle, std::vector<zk_u32>& kept) {
    // kept is captured by reference and must outlive the returned function. Each call appends one
    // block of up to 4096 words and returns a copy of everything kept so far.
    return [handle, &kept] {
        std::vector<zk_u32> block(4096);
        int received = 0;
        EXPECT_EQ(Zk_Get_Buffer_Data(handle, block.data(), zk_u32(block.size()), &received), 0);
        kept.insert(kept.end(), block.begin(), block.begin() + received);
        return kept;
    };
}

int VirtualCardTest::buffered_until_failure(unsigned int handle, std::vector<zk_u32>& kept,
                                            const std::function<bool(const std::vector<zk_u32>&)>& enough) {
    // Returns 0 both when enough holds and when the 20 s run out; only the timeout adds a failure.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::vector<zk_u32> block(4096);
    while (!enough(kept)) {
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "the buffer calls went on without failing";
            return 0;
        }
        int received = 0;
        const int code = Zk_Get_Buffer_Data(handle, block.data(), zk_u32(block.size()), &received);
        // The failing code is returned at once; kept still holds the words taken before it.
        if (code != 0) return code;
        kept.insert(kept.end(), block.begin(), block.begin() + received);
        // Sleeps only after an empty read, so a full buffer drains without pauses.
        if (received == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return 0;
}

std::function<int64_t()> card_clock_of(const std::string& card) {
    double manual = 0;
    EXPECT_EQ(zk_sim_get(card.c_str(), "manual_clock", &manual), ZK_SIM_OK) << "no card " << card;
    EXPECT_EQ(manual, 1) << "the clock of " << card << " must be the test's";
    // The name is copied into the function, so the function outlives card.
    return [name = card] {
        double us = 0;
        if (zk_sim_get(name.c_str(), "card_time_us", &us) != ZK_SIM_OK) ADD_FAILURE() << "no card time of " << name;
        // Microseconds to nanoseconds, truncated toward zero; for example, 12.5 µs gives 12500.
        return int64_t(us * 1000);
    };
}

void judge_ticks_by(unsigned int handle, const std::string& card, double host_per_card) {
    // The cast yields null when the open device is no TimerPacedRuns; the assertion then ends the
    // function.
    auto* runs = dynamic_cast<TimerPacedRuns*>(&library_context()->library.find_entry(handle).opened_device());
    ASSERT_NE(runs, nullptr) << "no timer-paced card";
    // A rate of 1 uses the card clock unchanged. Otherwise each reading is scaled and rounded; for
    // example, with host_per_card 0.5, a card reading of 1001 ns gives 501.
    if (host_per_card == 1) return runs->set_tick_clock(card_clock_of(card));
    runs->set_tick_clock([clock = card_clock_of(card), host_per_card] {
        return int64_t(std::llround(double(clock()) * host_per_card));
    });
}

double VirtualCardTest::ticks_lost(unsigned int handle) {
    auto* runs = dynamic_cast<TimerPacedRuns*>(&library_context()->library.find_entry(handle).opened_device());
    EXPECT_NE(runs, nullptr) << "no timer-paced card";
    // -1 stands for no timer-paced device, besides the failure.
    return runs ? double(runs->ticks_lost()) : -1;
}

LockstepTicks::LockstepTicks(std::string card, double tick_us)
    : thread_([this, card = std::move(card), tick_us] {
          constexpr int timer_bit = 0x10;
          // A false result means the card is gone, which ends the thread.
          const auto value = [&](const char* key, double& out) {
              return zk_sim_get(card.c_str(), key, &out) == ZK_SIM_OK;
          };
          // Until the body has read the status count more times from now
          // (false once stopped or the card is gone).
          const auto after_reads = [&](double count) {
              double start = 0, reads = 0;
              if (!value("status_reads", start)) return false;
              while (!stop_.load()) {
                  if (!value("status_reads", reads)) return false;
                  if (reads >= start + count) return true;
                  std::this_thread::sleep_for(std::chrono::microseconds(50));
              }
              return false;
          };
          while (!stop_.load()) {
              double mask = 0, pending = 0;
              if (!value("mask", mask) || !value("pending", pending)) return;
              // Only while the timer source is enabled: a tick then stays until taken.
              if (!(int(mask) & timer_bit) || (int(pending) & timer_bit)) {
                  std::this_thread::sleep_for(std::chrono::microseconds(50));
                  continue;
              }
              // A read after the acknowledge: the body has timed it. Half a
              // period on, two more: the second began there and found none.
              if (!after_reads(1)) return;
              // One period goes in two halves; for example, tick_us 100 moves 50 µs, waits for two
              // more status reads, then moves the other 50 µs.
              zk_sim_set(card.c_str(), "advance_us", tick_us / 2);
              if (!after_reads(2)) return;
              zk_sim_set(card.c_str(), "advance_us", tick_us / 2);
          }
      }) {}

LockstepTicks::~LockstepTicks() {
    // Every wait in the thread checks stop_, so the join finishes within one sleep of 50 µs and
    // one model read.
    stop_.store(true);
    thread_.join();
}

std::vector<zk_u32> VirtualCardTest::frames_where(const std::vector<zk_u32>& samples, size_t width,
                                                  const FrameTest& keep) {
    std::vector<zk_u32> kept;
    // Steps width words at a time and ignores a trailing partial frame; for example, 10 samples of
    // width 4 test frames at 0 and 4 and drop the last 2 words.
    for (size_t at = 0; at + width <= samples.size(); at += width)
        if (keep(&samples[at])) kept.insert(kept.end(), samples.begin() + at, samples.begin() + at + width);
    return kept;
}
