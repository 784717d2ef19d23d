// Timer-paced acquisition of MRH ports: frames in list order, one per tick,
// on a card clock the test moves; ticks lost to a late body; starts, stops,
// refused modes and single readings.
#include "support/block_recorder.h"
#include "mrh_fixture.h"

namespace {

constexpr double tick_us = 10000; // the timer at 100 Hz

class MrhStreams : public MrhTest {
protected:
    const std::vector<zk_u32> codes = {port_code(0), port_code(3), channel_code::timer};

    // An MRH-4553C on a card clock that moves only when the test says, which
    // also judges its ticks, its list configured at 100 Hz.
    unsigned int prepare() {
        install({{mrh_4553c, "a", "signal: self-describing, manual_clock: 1"}});
        const unsigned int handle = open("a");
        judge_ticks_by_card(handle);
        list(handle, codes);
        EXPECT_EQ(timing(handle, 100), 100);
        return handle;
    }

    // A timed start of the list at 100 Hz (a stop empties the list), with
    // the mask cleared first (run_ticks sees the body start by its mask) and
    // the listed ports' pins at 0 until the first tick.
    void start(unsigned int handle) {
        set_model("pins:0", 0);
        set_model("pins:3", 0);
        list(handle, codes);
        timing(handle, 100);
        ASSERT_EQ(Zk_Config_Ability_Generate_IRQ(handle, 0, 0), 0);
        ASSERT_EQ(Zk_Start_Acquisition(handle, 2), 0);
    }

    // Frames a tick made: port 3 carries its number there.
    std::vector<zk_u32> tick_frames(const std::vector<zk_u32>& samples) const {
        return frames_where(samples, codes.size(), ticked);
    }
    ::testing::AssertionResult run_ticks(int ticks, const Samples& samples) {
        return VirtualCardTest::run_ticks(ticks, tick_us, codes.size(), samples, ticked);
    }
    const FrameTest ticked = [](const zk_u32* frame) { return frame[1] >> 5 == 3; };

    // Frames of codes from a self-describing card: port k reads
    // (k << 5) | (tick & 0x1F), the timer its period, and the ticks run on
    // by one from first_tick.
    ::testing::AssertionResult frames_in_order(const std::vector<zk_u32>& samples, zk_u32 first_tick) const {
        const size_t width = codes.size();
        if (samples.size() % width != 0) return ::testing::AssertionFailure() << "a partial frame";
        for (size_t frame = 0; frame < samples.size() / width; ++frame) {
            const zk_u32 tick = (first_tick + zk_u32(frame)) & 0x1F;
            for (size_t j = 0; j < width; ++j) {
                const zk_u32 code = codes[j];
                const zk_u32 expected = code == channel_code::timer ? 10 : ((code - 512) << 5) | tick;
                if (samples[frame * width + j] != expected)
                    return ::testing::AssertionFailure() << "frame " << frame << " column " << j << ": "
                                                         << samples[frame * width + j] << ", expected " << expected;
            }
        }
        return ::testing::AssertionSuccess() << samples.size() / width << " frames";
    }
};

TEST_F(MrhStreams, one_frame_per_tick_in_list_order) {
    const unsigned int handle = prepare();
    std::vector<zk_u32> samples;
    start(handle);
    ASSERT_TRUE(run_ticks(40, buffered(handle, samples)));
    EXPECT_EQ(tick_frames(samples).size(), 40 * codes.size());
    EXPECT_TRUE(frames_in_order(tick_frames(samples), 1));
    EXPECT_EQ(model("missed_ticks"), 0);
    EXPECT_EQ(ticks_lost(handle), 0);
    EXPECT_EQ(Zk_Stop_Acquisition(handle), 0);

    // A restart begins the ticks afresh.
    samples.clear();
    start(handle);
    ASSERT_TRUE(run_ticks(5, buffered(handle, samples)));
    EXPECT_EQ(tick_frames(samples).size(), 5 * codes.size());
    EXPECT_TRUE(frames_in_order(tick_frames(samples), 1));
    EXPECT_EQ(Zk_Stop_Acquisition(handle), 0);
    // The timer, its source and the enable bit stay after a stop.
    EXPECT_EQ(model("period"), 10);
    EXPECT_EQ(model("mask"), 0x10);
    EXPECT_EQ(model("enable"), 0x80);
}

// A body that looks at the status again only several periods later finds
// one tick where the card had more: the run ends with 104 after exactly the
// frames before the gap, the stop reports it too, and the driver counts as
// many lost ticks as the card merged.
TEST_F(MrhStreams, a_late_body_ends_the_run_with_104_after_the_frames_before_the_gap) {
    const unsigned int handle = prepare();
    const int before_gap = 4;
    for (const int late : {2, 3, 7}) { // periods from one look to the next
        SCOPED_TRACE(late);
        const double merged_before = model("missed_ticks");
        std::vector<zk_u32> samples;
        start(handle);
        ASSERT_TRUE(run_ticks(before_gap, buffered(handle, samples)));
        set_model("advance_us", late * tick_us); // at once: the body cannot look in between
        const int code = buffered_until_failure(handle, samples, [&](const std::vector<zk_u32>& kept) {
            return tick_frames(kept).size() > before_gap * codes.size();
        });
        EXPECT_EQ(code, code_of("Zk_Get_Buffer_Data", 104));
        EXPECT_EQ(tick_frames(samples).size(), before_gap * codes.size());
        EXPECT_TRUE(frames_in_order(tick_frames(samples), 1));
        ASSERT_GE(samples.size(), codes.size());
        EXPECT_TRUE(ticked(&samples[samples.size() - codes.size()])) << "the last frame is the last tick's";
        int count = -1;
        EXPECT_EQ(Zk_Get_Buffer_Status(handle, &count), code_of("Zk_Get_Buffer_Status", 104));
        EXPECT_EQ(model("missed_ticks") - merged_before, late - 1);
        EXPECT_EQ(ticks_lost(handle), model("missed_ticks") - merged_before);
        EXPECT_EQ(Zk_Stop_Acquisition(handle), code_of("Zk_Stop_Acquisition", 104));
    }
}

TEST_F(MrhStreams, a_data_request_hands_out_the_frames) {
    const unsigned int handle = prepare();
    BlockRecorder recorder(int(codes.size()));
    start(handle);
    ASSERT_EQ(Zk_Start_Buffer_Data_Request(handle, BlockRecorder::callback, -1, int(codes.size()), &recorder), 0);
    ASSERT_TRUE(run_ticks(30, [&] { return recorder.samples(); }));
    EXPECT_EQ(Zk_Stop_Buffer_Data_Request(handle), 0);
    EXPECT_EQ(Zk_Stop_Acquisition(handle), 0);
    EXPECT_EQ(tick_frames(recorder.samples()).size(), 30 * codes.size());
    EXPECT_TRUE(frames_in_order(tick_frames(recorder.samples()), 1));
}

// A stop ends the body at its next look at the status when no tick comes.
// The card's clock stands still: no tick comes before the timer is stopped
// either, so a late body never finds one lost.
TEST_F(MrhStreams, a_stop_returns_when_the_timer_is_silent) {
    install({{mrh_4552, "a", "manual_clock: 1"}});
    const unsigned int handle = open("a");
    list(handle, {port_code(0)});
    timing(handle, 100);
    ASSERT_EQ(Zk_Start_Acquisition(handle, 2), 0);
    ASSERT_EQ(Zk_Write_PCIReg(handle, 520, 0), 0); // no tick from now on
    EXPECT_EQ(Zk_Stop_Acquisition(handle), 0);
    list(handle, {port_code(0)});
    timing(handle, 100);
    ASSERT_EQ(Zk_Start_Acquisition(handle, 2), 0);
    ASSERT_EQ(Zk_Write_PCIReg(handle, 520, 0), 0);
    EXPECT_EQ(Zk_Close_Driver(handle), 0);
}

TEST_F(MrhStreams, modes_other_than_one_and_two_are_refused_untouched) {
    const unsigned int handle = prepare();
    for (const zk_u32 mode : {3u, 4u, 0x80000000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(mode);
        clear_log();
        EXPECT_EQ(Zk_Start_Acquisition(handle, mode), code_of("Zk_Start_Acquisition", 102));
        EXPECT_TRUE(writes().empty());
        int count = -1;
        EXPECT_EQ(Zk_Get_Buffer_Status(handle, &count), code_of("Zk_Get_Buffer_Status", 101)); // idle
    }
    EXPECT_EQ(Zk_Start_Acquisition(handle, 0), code_of("Zk_Start_Acquisition", 102));
    EXPECT_EQ(Zk_Start_Acquisition(handle, 2), 0); // still startable
    EXPECT_EQ(Zk_Stop_Acquisition(handle), 0);
}

// Mode 1 stops the timer and starts no thread; single readings read the
// listed ports and the period register at any time, also while streaming.
TEST_F(MrhStreams, single_readings_in_every_mode) {
    const unsigned int handle = prepare();
    set_model("pins:0", 0x5A);
    set_model("pins:3", 0xC3);
    clear_log();
    ASSERT_EQ(Zk_Start_Acquisition(handle, 1), 0);
    EXPECT_EQ(writes(), (std::vector<std::pair<zk_u32, zk_u32>>{{520, 0}}));
    zk_u32 values[3] = {};
    EXPECT_EQ(Zk_Get_SingleAcquisition(handle, values, 3), 0);
    EXPECT_EQ(values[0], 0x5Au);
    EXPECT_EQ(values[1], 0xC3u);
    EXPECT_EQ(values[2], 0u);
    // No thread takes the ticks of a timer started meanwhile.
    EXPECT_EQ(Zk_Config_Ability_Generate_IRQ(handle, 1, 0x10), 0);
    irq_timer(handle, 100);
    set_model("advance_us", 5 * tick_us);
    EXPECT_EQ(model("pending"), 0x10);
    EXPECT_EQ(model("missed_ticks"), 4);
    EXPECT_EQ(Zk_Stop_Acquisition(handle), 0);

    std::vector<zk_u32> samples;
    start(handle);
    ASSERT_TRUE(run_ticks(3, buffered(handle, samples)));
    zk_u32 two[2] = {};
    EXPECT_EQ(Zk_Get_SingleAcquisition(handle, two, 2), 0); // the first two entries
    EXPECT_EQ(two[0], (0u << 5) | 3);
    EXPECT_EQ(two[1], (3u << 5) | 3);
    EXPECT_EQ(Zk_Stop_Acquisition(handle), 0);
}

} // namespace
