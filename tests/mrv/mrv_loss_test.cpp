// An overrun of the paged sample memory on a card clock the test moves: the
// driver hands out exactly the scans before the first one the MPU wrote over
// and then reports error 104, and the virtual card's own counts agree.
#include "devices/pci/mrv/mrv_overrun.h"
#include "mrv_fixture.h"

namespace {

using MrvLoss = MrvTest;

constexpr double address_low_byte = 528;
constexpr double page_window = 1024;

// A 256-byte card at 100 scans a second. The driver is held up, either as
// it reads the MPU's address or inside its copy, at the low byte of one
// word of scan `held_scan` (0: at the address), until the test lets it go.
// While it waits the card runs `scans` more scans on its own clock, longer
// than the memory lasts. The driver judges how far the MPU can have come by
// that clock, so outside the hold, where it stands still, a late driver
// thread finds nothing written over.
TEST_F(MrvLoss, an_overrun_hands_out_exactly_the_scans_before_the_first_one_written_over) {
    struct Case {
        const char* what;
        std::vector<Channel> list;
        int held_scan;  // 0: the hold is at the address's low byte
        int held_word;  // word of the held scan whose low byte waits
        int scans;      // run by the card during the hold
    };
    const Case cases[] = {
        {"one word a scan, at the address: one scan past a lap", {input(7)}, 0, 0, 129},
        {"one word a scan, at the address: two laps exactly", {input(7)}, 0, 0, 256},
        {"one word a scan, at the address: more than two laps", {input(7)}, 0, 0, 300},
        {"two words a scan, at the address: one scan past a lap", {input(7), counter(0, 9)}, 0, 0, 65},
        {"one word a scan, inside the copy", {input(7)}, 25, 0, 300},
        {"two words a scan, inside the copy, at a scan's first word", {input(3), counter(1)}, 25, 0, 100},
        {"two words a scan, inside the copy, at a scan's second word", {input(3), counter(1)}, 25, 1, 100},
        {"two words a scan, inside the copy, across a page's end", {input(3), counter(1)}, 63, 1, 200},
    };
    const double period_us = 10000;
    constexpr double memory_words = 128;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const double width = double(c.list.size());
        install({{0x141, "a", "signal: self-describing, manual_clock: 1, init_time_us: 0"}});
        const unsigned int handle = open("a");
        judge_overrun_by_card(handle);
        for (int code : configure(handle, c.list)) ASSERT_EQ(code, 0);
        timing(handle, 100);
        ASSERT_EQ(Zk_Start_Acquisition(handle, 2), 0);
        set_model("advance_us", 20 * period_us);
        const double before = model("run_scans");
        ASSERT_EQ(before, 20);
        // Everything the card wrote so far, but scan 0 (the first frame is dropped).
        std::vector<zk_u32> samples = collect(handle, size_t((before - 1) * width));
        ASSERT_EQ(double(samples.size()), (before - 1) * width);
        EXPECT_EQ(model("first_lost_scan"), -1);

        // The first word the MPU writes over unread: the first the driver
        // did not read.
        double first_lost = before;
        if (c.held_scan > 0) {
            const double held_byte = double(c.held_scan) * 2 * width + 2 * c.held_word;
            set_model("stall_offset", page_window + 4 * held_byte);
            first_lost = c.held_scan;
            // The driver copies up to the held word in one pass.
            set_model("stall_ms", 60000);
            set_model("stall_count", 1);
            set_model("advance_us", (c.held_scan + 5 - before) * period_us);
        } else {
            set_model("stall_offset", address_low_byte);
            set_model("stall_ms", 60000);
            set_model("stall_count", 1);
        }
        await_model("stall_count", 0); // the driver waits ahead of its read
        // Words written and not yet read when the driver stopped reading.
        const double address = model("address");
        const double held_at = c.held_scan > 0 ? double(c.held_scan) * 2 * width + 2 * c.held_word : address;
        const double unread = double((int(address) - int(held_at) + 256) % 256) / 2;
        const double scans_at_hold = model("run_scans");
        set_model("advance_us", c.scans * period_us);
        const double written = (model("run_scans") - scans_at_hold) * width;
        set_model("stall_release", 1);
        ASSERT_GE(written, memory_words);

        EXPECT_EQ(drain_until_failure(handle, samples), 9104);
        EXPECT_EQ(model("first_lost_scan"), first_lost);
        EXPECT_EQ(double(samples.size()) / width, model("first_lost_scan") - 1);
        EXPECT_TRUE(frames_in_order(samples, c.list));
        // Every word the card wrote during the hold went over one not read,
        // but those that filled the memory's free places.
        EXPECT_EQ(model("lost_words"), written - (memory_words - unread));
        int count = 0;
        EXPECT_EQ(Zk_Get_Buffer_Status(handle, &count), 10104);
        EXPECT_EQ(Zk_Stop_Acquisition(handle), 37104);
        EXPECT_EQ(Zk_Close_Driver(handle), 0);
    }
}

// The driver's bound on how far the MPU can have come, at its edges: the scan
// under way at the reference and one scan for every period begun since.
TEST(MrvOverrunBound, a_word_is_at_risk_once_the_scans_begun_since_can_reach_it) {
    struct Case {
        const char* what;
        int words_per_scan;
        double periods; // elapsed since the reference, in scan periods
        zk_u32 index;
        bool at_risk;
    };
    const Case cases[] = {
        {"one word: 125.5 periods, 127 scans at most", 1, 125.5, 0, false},
        {"one word: 126.5 periods, 128 scans: a whole memory", 1, 126.5, 0, true},
        {"one word: a word further on is reached later", 1, 126.5, 1, false},
        {"three words: 41.5 periods, 43 scans, one word over a memory", 3, 41.5, 0, true},
        {"three words: the second word past the address is safe", 3, 41.5, 2, false},
        {"three words: 40.5 periods, 126 words", 3, 40.5, 0, false},
        {"a long wait reaches any word", 2, 1000, 127, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const double period = 0.01;
        const MrvOverrunBound bound{period, c.words_per_scan, 128};
        EXPECT_EQ(bound.may_be_overwritten(c.periods * period, c.index), c.at_risk);
    }
}

} // namespace
