// Buffered acquisition of the MRV cards through the exports: every frame of
// a self-describing stream is checked, and the virtual card counts what it
// lost or dropped.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

#include "mrv_fixture.h"
#include "support/block_recorder.h"
#include "support/wait_until.h"

namespace {

class MrvStreams : public MrvTest {
protected:
    // Opens the alias and starts a timed acquisition of list.
    unsigned int start(const std::string& alias, const std::vector<Channel>& list, double frequency) {
        const unsigned int handle = open(alias);
        for (int code : configure(handle, list)) EXPECT_EQ(code, 0);
        timing(handle, frequency);
        EXPECT_EQ(Zk_Start_Acquisition(handle, 2), 0);
        return handle;
    }

    void expect_nothing_lost(size_t i = 0) {
        EXPECT_EQ(model("lost_words", i), 0);
        EXPECT_EQ(model("dropped_triggers", i), 0);
    }
};

std::vector<Channel> full_list() {
    std::vector<Channel> list;
    for (zk_u32 i = 0; i < 32; ++i) list.push_back(input(i));
    list.push_back(counter(0));
    list.push_back(counter(1));
    return list;
}

// On the card's clock in the test's hands: a loaded machine neither laps the
// driver in the card's memory nor makes it miss a frame. The driver watches
// for overruns by the host's clock, so the rate on the 256-byte card leaves
// it more than a second between two polls.
TEST_F(MrvStreams, every_frame_arrives_whole_and_in_order) {
    struct Case {
        const char* what;
        MrvCardEntry card;
        std::vector<Channel> list;
        double frequency;
        size_t samples;
        double memory_bytes;
    };
    const Case cases[] = {
        {"4267AL through every page and around", {0x147, "a"}, {input(0), input(8, 5), counter(1)}, 31250, 70000, 65536},
        {"4657AL, 256 bytes", {0x141, "a"}, {input(0), input(1), counter(0)}, 30.5, 3000, 256},
        {"4367AS averaging at its maximum", {0x152, "a", "signal: self-describing", {{130, 1}, {131, 1}}},
         {input(0), input(1), input(2), input(3)}, 1e6, 4000, 65536},
        {"the full list at its maximum", {0x147, "a"}, full_list(), 1e6, 34 * 600, 65536},
        {"counter 1 listed twice", {0x147, "a"}, {input(0), counter(1), counter(1, 5)}, 20000, 3 * 5000, 65536},
        {"counter settings", {0x145, "a"}, {input(3), counter(0, 1000), counter(1, 0xFFFF)}, 20000, 3 * 5000, 65536},
        {"high bytes half an entry late", {0x149, "a", "signal: self-describing, mid_word_pause: 1"},
         {input(4), input(12, 2)}, 1e6, 2 * 20000, 65536},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MrvCardEntry card = c.card;
        card.options += ", manual_clock: 1, init_time_us: 0";
        install({card});
        const unsigned int handle = open("a");
        judge_overrun_by_card(handle);
        for (int code : configure(handle, c.list)) EXPECT_EQ(code, 0);
        const double frequency = timing(handle, c.frequency);
        ASSERT_EQ(Zk_Start_Acquisition(handle, 2), 0);
        const std::vector<zk_u32> samples =
            collect_paced(handle, frequency, c.list.size(), c.samples, c.memory_bytes / 2);
        EXPECT_TRUE(frames_in_order(samples, c.list));
        EXPECT_EQ(Zk_Stop_Acquisition(handle), 0);
        expect_nothing_lost();
        EXPECT_EQ(Zk_Close_Driver(handle), 0);
    }
}

// With the card's clock in the test's hands, 256 one-word scans (two laps of
// a 256-byte memory) pass between two polls: the MPU's address is back where
// it was, so the driver sees nothing new, yet the frames show the gap.
TEST_F(MrvStreams, two_laps_the_driver_cannot_see_show_as_a_gap_of_256_scans) {
    install({{0x141, "a", "signal: self-describing, manual_clock: 1, init_time_us: 0"}});
    const std::vector<Channel> list = {input(7)};
    // The slowest scans: the driver's overrun watch (host time) stays quiet.
    const unsigned int handle = start("a", list, 30.5);
    const double period_us = 65535 * 0.5;
    set_model("advance_us", 10 * period_us);
    std::vector<zk_u32> samples = collect(handle, 9); // scans 1..9: the first frame is dropped
    ASSERT_TRUE(frames_in_order(samples, list));
    set_model("advance_us", 256 * period_us);
    EXPECT_EQ(model("address"), 20); // ten words, as before
    set_model("advance_us", 10 * period_us);
    const std::vector<zk_u32> after = collect(handle, 10);
    EXPECT_TRUE(frames_in_order(after, list, 10 + 256));
    samples.insert(samples.end(), after.begin(), after.end());
    EXPECT_FALSE(frames_in_order(samples, list));
    // The first lap, then the ten words the last scans wrote over the second.
    EXPECT_EQ(model("lost_words"), 128 + 10);
    EXPECT_EQ(model("first_lost_scan"), 10); // the first scan after the nine frames read
    EXPECT_EQ(Zk_Stop_Acquisition(handle), 0);
}

TEST_F(MrvStreams, a_data_request_hands_out_whole_frames_in_order) {
    install({{0x147, "a"}});
    const std::vector<Channel> list = {input(2), counter(0)};
    const unsigned int handle = start("a", list, 10000);
    BlockRecorder recorder(2);
    ASSERT_EQ(Zk_Start_Buffer_Data_Request(handle, BlockRecorder::callback, 2 * 3000, 2 * 500, &recorder), 0);
    ASSERT_TRUE(recorder.wait_for_blocks(6));
    EXPECT_EQ(recorder.frames_per_block(), std::vector<zk_u32>(6, 500));
    EXPECT_TRUE(frames_in_order(recorder.samples(), list));
    EXPECT_EQ(Zk_Stop_Acquisition(handle), 0);
    expect_nothing_lost();
}

TEST_F(MrvStreams, stop_parks_the_mpu_and_a_restart_begins_again_while_reloads_leave_no_gap) {
    install({{0x147, "a"}});
    const std::vector<Channel> list = {input(0), counter(0)};
    unsigned int handle = start("a", list, 10000);
    std::vector<zk_u32> samples = collect(handle, 2000);
    unsigned int count = 0;
    EXPECT_EQ(Zk_Get_Number_Of_Devices(&count), 0);
    EXPECT_EQ(count, 1u);
    double state = -1;
    int type = 0;
    EXPECT_EQ(Zk_Get_Info_DeviceName("a", 2, &state, nullptr, &type), 0);
    EXPECT_EQ(state, 2.0); // occupied by this very stream
    const std::vector<zk_u32> more = collect(handle, 4000);
    samples.insert(samples.end(), more.begin(), more.end());
    EXPECT_TRUE(frames_in_order(samples, list));

    EXPECT_EQ(Zk_Stop_Acquisition(handle), 0);
    EXPECT_EQ(model("mpu_mode"), 0);
    EXPECT_EQ(model("page"), 0);
    const double address = model("address");
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(model("address"), address); // nothing is written any more

    for (int code : configure(handle, list)) EXPECT_EQ(code, 0);
    timing(handle, 10000);
    ASSERT_EQ(Zk_Start_Acquisition(handle, 2), 0);
    EXPECT_TRUE(frames_in_order(collect(handle, 2000), list, 1));
    EXPECT_EQ(Zk_Stop_Acquisition(handle), 0);
    expect_nothing_lost();
}

TEST_F(MrvStreams, modes_above_2_scan_on_the_cards_trigger_without_a_frequency) {
    install({{0x147, "a"}});
    const std::vector<Channel> list = {input(6, 3), counter(1)};
    const unsigned int handle = open("a");
    configure(handle, list);
    ASSERT_EQ(Zk_Start_Acquisition(handle, 3), 0);
    EXPECT_EQ(model("mpu_mode"), 0xCE);
    for (int i = 0; i < 5; ++i) {
        set_model("trigger", 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(frames_in_order(collect(handle, 2 * 4), list));
    EXPECT_EQ(Zk_Stop_Acquisition(handle), 0);
    EXPECT_EQ(model("mpu_mode"), 0);
}

TEST_F(MrvStreams, an_unstable_address_ends_the_stream_with_error_154) {
    install({{0x147, "a"}});
    const std::vector<Channel> list = {input(0), counter(0)};
    const unsigned int handle = start("a", list, 10000);
    collect(handle, 200);
    set_model("unstable_address", 1);
    std::vector<zk_u32> samples;
    EXPECT_EQ(drain_until_failure(handle, samples), 9154);
    int count = 0;
    EXPECT_EQ(Zk_Get_Buffer_Status(handle, &count), 10154);
    EXPECT_EQ(Zk_Stop_Acquisition(handle), 37154);
}

// {0 r0, 8 r5, counter 1} scans at most 23810 times a second (42 us): three
// words each fill the 64 KiB memory in 460 ms of the card's clock. The driver
// waits at the MPU's address until the card has run on, on a clock the test
// moves and the driver judges by: less than the memory lasts loses nothing;
// more ends the run after every scan before the first one written over. The
// outcome is the card time, never the machine's load.
TEST_F(MrvStreams, a_poll_later_than_the_memory_lasts_is_an_overrun_and_a_shorter_one_loses_nothing) {
    const std::vector<Channel> list = {input(0), input(8, 5), counter(1)};
    constexpr double width = 3;
    constexpr double memory_words = 32768;
    struct Case {
        double card_ms; // the card's run while the driver waits
        int expected;
    };
    for (const Case c : {Case{115, 0}, Case{500, 9104}}) {
        SCOPED_TRACE(c.card_ms);
        install({{0x147, "a", "signal: self-describing, manual_clock: 1, init_time_us: 0"}});
        const unsigned int handle = open("a");
        judge_overrun_by_card(handle);
        for (int code : configure(handle, list)) EXPECT_EQ(code, 0);
        const double period_us = 1e6 / timing(handle, 31250);
        ASSERT_EQ(Zk_Start_Acquisition(handle, 2), 0);
        // Whole scans: each step ends a microsecond past a scan's start,
        // before its first word, however the period rounds.
        set_model("advance_us", 1000 * period_us + 1);
        const double before = model("run_scans");
        std::vector<zk_u32> samples = collect(handle, size_t((before - 1) * width));
        ASSERT_EQ(double(samples.size()), (before - 1) * width);

        set_model("stall_ms", 60000);
        set_model("stall_count", 1); // the next read of the address's low byte
        await_model("stall_count", 0);
        set_model("advance_us", std::floor(c.card_ms * 1000 / period_us) * period_us + 1);
        const double run_scans = model("run_scans");
        set_model("stall_release", 1);
        const double written = (run_scans - before) * width;
        if (c.expected == 0) {
            // Every scan the card finished, but the first.
            const std::vector<zk_u32> more = collect(handle, size_t((run_scans - 1) * width) - samples.size());
            samples.insert(samples.end(), more.begin(), more.end());
            EXPECT_EQ(double(samples.size()), (run_scans - 1) * width);
            expect_nothing_lost();
            EXPECT_EQ(model("first_lost_scan"), -1);
        } else {
            EXPECT_EQ(drain_until_failure(handle, samples), c.expected);
            EXPECT_EQ(model("first_lost_scan"), before); // the first the driver had not read
            EXPECT_EQ(double(samples.size()) / width, model("first_lost_scan") - 1);
            EXPECT_EQ(model("lost_words"), written - memory_words);
        }
        EXPECT_TRUE(frames_in_order(samples, list));
        EXPECT_EQ(Zk_Stop_Acquisition(handle), c.expected == 0 ? 0 : 37104);
        EXPECT_EQ(Zk_Close_Driver(handle), 0);
    }
}

// A wait on one word of the copy while the card runs on past the memory's
// life, on a clock the test moves and the driver judges by. {0 r0, counter 0}
// writes two words a scan; the held cell is the low byte of a scan's second
// word (cell 2 of the first page the copy enters), so that scan is the first
// written over: the driver hands out every whole scan it read before the
// wait, none after it. The stream before the wait never laps the memory
// however late the driver's thread runs.
TEST_F(MrvStreams, a_copy_that_outlasts_the_memory_ends_the_stream_before_its_words_are_handed_out) {
    const std::vector<Channel> list = {input(0), counter(0)};
    constexpr double width = 2;
    constexpr double second_word_of_a_scan = 1024 + 4 * 2; // page-window cell 2
    struct Case {
        const char* what;
        zk_u32 device_id;
        double frequency;
        double memory_words;
        double scans_ahead; // written before the copy that waits: reach past a page's start
    };
    const Case cases[] = {
        {"4657AL: 128 words", 0x141, 100, 128, 60},
        {"4267AL: 32768 words", 0x147, 50000, 32768, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        install({{c.device_id, "a", "signal: self-describing, manual_clock: 1, init_time_us: 0"}});
        const unsigned int handle = open("a");
        judge_overrun_by_card(handle);
        for (int code : configure(handle, list)) EXPECT_EQ(code, 0);
        const double period_us = 1e6 / timing(handle, c.frequency);
        ASSERT_EQ(Zk_Start_Acquisition(handle, 2), 0);
        set_model("advance_us", 20 * period_us);
        const double before = model("run_scans");
        std::vector<zk_u32> samples = collect(handle, size_t((before - 1) * width));
        ASSERT_EQ(double(samples.size()), (before - 1) * width);

        set_model("stall_offset", second_word_of_a_scan);
        set_model("stall_ms", 60000);
        set_model("stall_count", 1);
        set_model("advance_us", c.scans_ahead * period_us);
        await_model("stall_count", 0);
        // The held word: cell 2 of the page after the one scan `before` starts in.
        const double held_byte = (std::floor(before * 2 * width / 256) + 1) * 256 + 2;
        const double first_lost = std::floor(held_byte / (2 * width));
        const double memory_bytes = 2 * c.memory_words;
        const double unread = std::fmod(model("address") - held_byte + 2 * memory_bytes, memory_bytes) / 2;
        const double scans_at_hold = model("run_scans");
        set_model("advance_us", (c.memory_words / width + 10) * period_us);
        const double written = (model("run_scans") - scans_at_hold) * width;
        set_model("stall_release", 1);

        EXPECT_EQ(drain_until_failure(handle, samples), 9104);
        EXPECT_EQ(model("first_lost_scan"), first_lost);
        EXPECT_EQ(double(samples.size()) / width, model("first_lost_scan") - 1);
        EXPECT_TRUE(frames_in_order(samples, list));
        EXPECT_EQ(model("lost_words"), written - (c.memory_words - unread));
        EXPECT_EQ(Zk_Stop_Acquisition(handle), 37104);
        EXPECT_EQ(Zk_Close_Driver(handle), 0);
    }
}

// A run that ended with an error: the stop parks the card and leaves the
// device idle, then reports the error, once; a close without a stop is quiet.
TEST_F(MrvStreams, a_stop_after_a_failed_run_completes_then_reports_the_error_and_a_close_swallows_it) {
    const std::vector<Channel> list = {input(0), counter(0)};
    for (const bool stop_first : {true, false}) {
        SCOPED_TRACE(stop_first ? "stop, then close" : "close");
        install({{0x147, "a"}});
        const unsigned int handle = start("a", list, 10000);
        std::vector<zk_u32> samples = collect(handle, 2 * 100);
        set_model("unstable_address", 1);
        EXPECT_EQ(drain_until_failure(handle, samples), 9154);
        set_model("unstable_address", 0);
        if (stop_first) {
            EXPECT_EQ(Zk_Stop_Acquisition(handle), 37154);
            EXPECT_EQ(model("mpu_mode"), 0);
            EXPECT_EQ(model("page"), 0);
            int count = 0;
            EXPECT_EQ(Zk_Get_Buffer_Status(handle, &count), 10101);
            EXPECT_EQ(Zk_Stop_Acquisition(handle), 37101) << "reported once";
            for (int code : configure(handle, list)) EXPECT_EQ(code, 0);
            timing(handle, 10000);
            ASSERT_EQ(Zk_Start_Acquisition(handle, 2), 0);
            EXPECT_TRUE(frames_in_order(collect(handle, 2 * 100), list));
            EXPECT_EQ(Zk_Stop_Acquisition(handle), 0);
        }
        EXPECT_EQ(Zk_Close_Driver(handle), 0);
        EXPECT_EQ(model("mpu_mode"), 0);
    }
}

// Zk_Config_ScanCounter may run while the card streams; the starts and ends
// of the runs rewrite the counter modes meanwhile (run it under ThreadSanitizer).
TEST_F(MrvStreams, counter_modes_set_during_streams_reach_the_card_whatever_the_runs_do) {
    install({{0x147, "a"}});
    const std::vector<Channel> list = {input(0), counter(0)};
    const unsigned int handle = open("a");
    std::atomic<bool> done{false};
    std::atomic<int> refused{0};
    zk_u32 modes[2] = {0, 0};
    std::thread setter([&] {
        for (zk_u32 i = 0; !done.load(); ++i) {
            const zk_u32 mode = i % 4, counter = i / 4 % 2;
            if (Zk_Config_ScanCounter(handle, mode, counter) != 0) ++refused;
            modes[counter] = mode;
        }
    });
    for (int run = 0; run < 20; ++run) {
        for (int code : configure(handle, list)) EXPECT_EQ(code, 0);
        timing(handle, 10000);
        ASSERT_EQ(Zk_Start_Acquisition(handle, 2), 0);
        EXPECT_TRUE(frames_in_order(collect(handle, 2 * 20), list));
        EXPECT_EQ(Zk_Stop_Acquisition(handle), 0);
    }
    done.store(true);
    setter.join();
    EXPECT_EQ(refused.load(), 0);
    EXPECT_EQ(model("counter_modes"), modes[0] | modes[1] << 2);
    EXPECT_EQ(Zk_Close_Driver(handle), 0);
}

} // namespace
