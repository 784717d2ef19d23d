// Buffered acquisition of the MRV cards through the exports: every frame of
// a self-describing stream is checked, and the virtual card counts what it
// lost or dropped.
#include <thread>

#include "mrv_fixture.h"
#include "support/block_recorder.h"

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

    // Reads until the buffer calls report a failure; returns its code.
    int drain_until_failure(unsigned int handle, std::vector<zk_u32>& samples) {
        std::vector<zk_u32> block(65536);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            int received = 0;
            const int result = Zk_Get_Buffer_Data(handle, block.data(), zk_u32(block.size()), &received);
            if (result != 0) return result;
            samples.insert(samples.end(), block.begin(), block.begin() + received);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return 0;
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

TEST_F(MrvStreams, every_frame_arrives_whole_and_in_order) {
    struct Case {
        const char* what;
        MrvCardSpec card;
        std::vector<Channel> list;
        double frequency;
        size_t samples;
    };
    const Case cases[] = {
        {"4267AL through every page and around", {0x147, "a"}, {input(0), input(8, 5), counter(1)}, 31250, 70000},
        {"4657AL, 256 bytes", {0x141, "a"}, {input(0), input(1), counter(0)}, 2000, 3000},
        {"4367AS averaging at its maximum", {0x152, "a", "signal: self-describing", {{130, 1}, {131, 1}}},
         {input(0), input(1), input(2), input(3)}, 1e6, 4000},
        {"the full list at its maximum", {0x147, "a"}, full_list(), 1e6, 34 * 600},
        {"counter 1 listed twice", {0x147, "a"}, {input(0), counter(1), counter(1, 5)}, 20000, 3 * 5000},
        {"high bytes half an entry late", {0x149, "a", "signal: self-describing, mid_word_pause: 1"},
         {input(4), input(12, 2)}, 1e6, 2 * 20000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        install({c.card});
        const unsigned int handle = start("a", c.list, c.frequency);
        const std::vector<zk_u32> samples = collect(handle, c.samples);
        EXPECT_TRUE(frames_in_order(samples, c.list));
        EXPECT_EQ(Zk_Stop_Acquisition(handle), 0);
        expect_nothing_lost();
        EXPECT_EQ(Zk_Close_Driver(handle), 0);
    }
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
    EXPECT_EQ(Zk_Stop_Acquisition(handle), 0);
}

// {0 r0, 8 r5, counter 1} scans at most 23810 times a second (42 us): three
// words each fill the 64 KiB memory in 460 ms.
TEST_F(MrvStreams, a_poll_later_than_the_memory_lasts_is_an_overrun_and_a_shorter_one_loses_nothing) {
    const std::vector<Channel> list = {input(0), input(8, 5), counter(1)};
    struct Case {
        double stall_ms;
        int expected;
    };
    for (const Case c : {Case{115, 0}, Case{600, 9104}}) {
        SCOPED_TRACE(c.stall_ms);
        install({{0x147, "a"}});
        const unsigned int handle = start("a", list, 31250);
        std::vector<zk_u32> samples = collect(handle, 3000);
        set_model("stall_ms", c.stall_ms);
        set_model("stall_count", 1); // the next read of the address's low byte
        if (c.expected == 0) {
            const std::vector<zk_u32> more = collect(handle, 3 * 23810 * 3 / 10);
            samples.insert(samples.end(), more.begin(), more.end());
            EXPECT_EQ(model("stall_count"), 0);
            expect_nothing_lost();
        } else {
            EXPECT_EQ(drain_until_failure(handle, samples), c.expected);
            EXPECT_GT(model("lost_words"), 0);
        }
        EXPECT_TRUE(frames_in_order(samples, list)); // nothing of an overrun pass is pushed
        EXPECT_EQ(Zk_Stop_Acquisition(handle), 0);
        EXPECT_EQ(Zk_Close_Driver(handle), 0);
    }
}

} // namespace
