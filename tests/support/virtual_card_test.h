#pragma once
// PCI cards end to end: virtual cards from a fixture, each behind the bridge
// its device id belongs to, a configuration with an alias per card, and the
// exports of an in-process library context.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/virtual_hardware_test.h"

// One card of the fixture and its configured alias.
struct CardEntry {
    zk_u32 device_id;
    std::string alias;
    std::string options = "";            // fixture options of the model
    std::map<int, double> parameters = {}; // alias values over the type's defaults
    std::vector<int> missing = {};         // ids the alias lacks
};

// The type name of a card model by device id.
const char* card_type_name(zk_u32 device_id);
// "ox9162" or "ox952": the bridge that cards of device_id sit behind.
std::string card_bridge(zk_u32 device_id);
// The configuration's unique identifier of a card at bus 1, slot.
std::string card_unique_identifier(zk_u32 device_id, int slot);

// The virtual hardware's name of a card at bus 1, slot.
std::string card_name(zk_u32 device_id, int slot);

// Moves the manual clock of a card one timer period at a time, each as soon
// as the previous tick was taken: a stream at the body's own pace that never
// lags, whatever the machine's load. Each period goes in two halves, the
// second once the body has looked at the status between them, as a body that
// polls does; and only once it has looked again after its acknowledge.
class LockstepTicks {
public:
    LockstepTicks(std::string card, double tick_us);
    ~LockstepTicks();
    LockstepTicks(const LockstepTicks&) = delete;
    LockstepTicks& operator=(const LockstepTicks&) = delete;

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Nanoseconds of the named card's clock (card_time_us), as the driver's
// clocks count; the clock must be the test's (manual_clock).
std::function<int64_t()> card_clock_of(const std::string& card);

// The timer-paced runs of the open device handle (of the installed library
// context) judge their ticks by the manual clock of the named card, the time
// of the virtual world, not by the host's, so that the machine's load never
// makes a tick look late. host_per_card: the rate of the clock the driver
// reads against the card's (below 1 for a card clock faster than the host's).
void judge_ticks_by(unsigned int handle, const std::string& card, double host_per_card = 1);

class VirtualCardTest : public VirtualHardwareTest {
protected:
    // Both bridge libraries loaded and a library context installed.
    void SetUp() override;

    // Cards at bus 1, slots 1, 2, ... in this order, and a configuration with
    // one alias per card. fixture_file: the fixture is written to a file that
    // programs started by the test read too.
    void install(const std::vector<CardEntry>& cards, bool fixture_file = false);
    // The fixture text of install's cards (violations counted, not fatal).
    std::string fixture_text() const;
    // Writes the configuration of install's cards.
    void write_configuration() const;

    // The virtual hardware's name of the card at position i of install.
    std::string card(size_t i = 0) const;
    double model(const std::string& key, size_t i = 0) const { return sim_get(card(i), key); }
    void set_model(const std::string& key, double value, size_t i = 0) const {
        EXPECT_TRUE(sim_set(card(i), key, value));
    }
    // Register writes logged since the last clear_log, as (offset, value).
    std::vector<std::pair<zk_u32, zk_u32>> writes(size_t i = 0) const;
    // Register writes to offset since the last clear_log, their values in order.
    std::vector<zk_u32> writes_to(zk_u32 offset, size_t i = 0) const;
    size_t accesses(size_t i = 0) const;
    void clear_log() const { zk_sim_clear_logs(); }

    // Drains the buffer until at least samples are read (30 s at most).
    std::vector<zk_u32> collect(unsigned int handle, size_t samples);
    // Takes the buffered samples into taken until done() holds; false, with a
    // test failure naming what, when a request fails or the wait runs out.
    static bool take_until(unsigned int handle, std::vector<zk_u32>& taken, const std::function<bool()>& done,
                           const char* what);

    // Timer-paced streams on a card clock that the test moves (option
    // manual_clock). samples() hands out what the run gave so far; ticked
    // tells a frame that a tick made from one that a raised status bit made.
    using Samples = std::function<std::vector<zk_u32>()>;
    using FrameTest = std::function<bool(const zk_u32* frame)>;
    // Moves the clock of card i tick by tick, each time until the run has
    // the tick's frame. First the body must wait in its loop: it
    // acknowledges what is pending when it enables its timer source, which
    // would swallow a tick. Raised timer bits make frames of their own until
    // one arrives; they carry no tick, as long as the signals change only at
    // ticks.
    ::testing::AssertionResult run_ticks(int ticks, double tick_us, size_t width, const Samples& samples,
                                         const FrameTest& ticked, size_t i = 0);
    // Zk_Get_Buffer_Data into kept, which holds everything taken so far.
    static Samples buffered(unsigned int handle, std::vector<zk_u32>& kept);

    // Zk_Get_Buffer_Data into kept until a call fails (its code) or, as 0,
    // until enough(kept) holds; fails the test after 20 s.
    static int buffered_until_failure(unsigned int handle, std::vector<zk_u32>& kept,
                                      const std::function<bool(const std::vector<zk_u32>&)>& enough);

    // The timer-paced runs of the open device handle judge their ticks by
    // the manual clock of card i, the time of the virtual world, not by the
    // host's, so that the machine's load never makes a tick look late.
    void judge_ticks_by_card(unsigned int handle, size_t i = 0) const { judge_ticks_by(handle, card(i)); }
    // Nanoseconds of card i's clock (card_time_us), as the driver's clocks
    // count; the clock must be the test's (manual_clock).
    std::function<int64_t()> card_clock(size_t i = 0) const { return card_clock_of(card(i)); }
    // The ticks the last timer-paced run of handle reported lost.
    static double ticks_lost(unsigned int handle);

    // The frames of samples (width values each) that keep accepts.
    static std::vector<zk_u32> frames_where(const std::vector<zk_u32>& samples, size_t width, const FrameTest& keep);

    std::vector<CardEntry> cards;
};
