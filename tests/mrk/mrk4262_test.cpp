// The MRK-4262 cards through the exports: counters through the select
// register against the access log, ports, the timer-paced acquisition, and
// counter reads that never interleave with the acquisition's.
#include <atomic>
#include <functional>
#include <thread>

#include <gmock/gmock.h>

#include "mrk_fixture.h"
#include "support/parallel_calls.h"

namespace {

// A fixture for single-card tests. Each open_card installs one MRK-4262 card named "a" with the
// given options and starts a new library context before opening it, so each table row below gets a
// card and a context of its own.
class Mrk4262 : public MrkTest {
protected:
    unsigned int open_card(const std::string& options = "") {
        install({{mrk_4262c, "a", options}});
        start_library_context();
        return open("a");
    }
};

// Each row runs its calls on a newly opened card and compares the register logs with the expected
// ones exactly, in order. A row that writes or reads one register more or less than expected
// fails.
TEST_F(Mrk4262, counters_and_ports_use_their_registers) {
    // writes holds the expected (offset, value) pairs of register writes, and reads holds the
    // expected offsets of register reads. An empty list means no access of that kind is allowed.
    struct Row {
        const char* name;
        std::function<void(unsigned int)> calls;
        Writes writes;
        std::vector<zk_u32> reads;
    };
    const Row rows[] = {
        {"two counters, each selected then read",
         [](unsigned int h) {
             zk_u32 values[2] = {};
             // With the last argument 1, each of the two counters is selected by writing its
             // number to 544. Then the four registers 512 to 524 are read, so counters 5 and 6
             // give two select writes and eight reads.
             EXPECT_EQ(Zk_Get_Counter(h, 5, values, 2, 1), 0);
         },
         {{544, 5}, {544, 6}}, {512, 516, 520, 524, 512, 516, 520, 524}},
        {"clears of counters 22 and 23",
         [](unsigned int h) {
             const zk_u32 zeros[2] = {0, 0};
             // Zeros for counters 22 and 23 become bits 22 and 23 of one 24-bit mask, 0xC00000 =
             // (1 << 22) | (1 << 23). The whole mask is written at 528.
             EXPECT_EQ(Zk_Set_Counter(h, 22, zeros, 2), 0);
             EXPECT_EQ(Zk_Save_Counter(h), 0);
         },
         cells24(528, 0xC00000), {}},
        {"a preset other than 0",
         [](unsigned int h) {
             const zk_u32 one = 1;
             // Only a preset of 0 is accepted on this card. A preset of 1 is refused with code 7,
             // and the row expects no register access at all.
             EXPECT_EQ(Zk_Set_Counter(h, 0, &one, 1), code_of("Zk_Set_Counter", 7));
         },
         {}, {}},
        {"starts of counters 0 and 23",
         [](unsigned int h) {
             EXPECT_EQ(Zk_Start_Counter(h, 0), 0);
             EXPECT_EQ(Zk_Start_Counter(h, 23), 0);
             EXPECT_EQ(Zk_Stop_Counter(h, 5), 0);
             // The starts set bit 0 and bit 23, which gives 0x800001 written at 512. The stop of
             // counter 5, which was never started, leaves the mask unchanged.
             EXPECT_EQ(Zk_Save_StartStop_Counter(h), 0);
         },
         cells24(512, 0x800001), {}},
        {"input ports 1 to 3",
         [](unsigned int h) {
             zk_u32 values[3] = {};
             // Input ports 1 to 3 each read their own register, 4 bytes apart, from 944 to 952.
             EXPECT_EQ(Zk_Get_DI(h, 1, values, 3), 0);
         },
         {}, {944, 948, 952}},
        {"output ports", [](unsigned int h) {
             const zk_u32 values[2] = {0x1A5, 0x5A};
             // Only the low byte of each output value is written. 0x1A5 for port 0 goes out as
             // 0xA5 at offset 4, and port 1's 0x5A goes to 928.
             EXPECT_EQ(Zk_Set_DO(h, 0, values, 2), 0);
         },
         {{4, 0xA5}, {928, 0x5A}}, {}},
        {"the listed counters enabled at a start",
         [](unsigned int h) {
             EXPECT_EQ(Zk_Config_Acquisition(h, counter_code(2), 0, 0, 2), 0);
             EXPECT_EQ(Zk_Config_Acquisition(h, counter_code(5), 0, 1, 2), 0);
             // Listing counters 2 and 5 enables bits 2 and 5, so 0x24 is written at 512, followed
             // by a 0 written at 1008 when mode 1 starts.
             EXPECT_EQ(Zk_Start_Acquisition(h, 1), 0);
         },
         cells24(512, 0x24) + Writes{{1008, 0}}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const unsigned int handle = open_card();
        // The log is cleared after the open, so the accesses made while opening are not counted
        // against the row.
        clear_log();
        row.calls(handle);
        EXPECT_EQ(register_writes(), row.writes);
        EXPECT_EQ(register_reads(), row.reads);
        // The stop ends any run a row started. Its code is ignored because most rows never start
        // one.
        Zk_Stop_Acquisition(handle);
    }
}

// Every refused call must return its code without touching the card: accesses() counts reads and
// writes alike and must stay 0.
TEST_F(Mrk4262, bad_input_is_refused_untouched) {
    const unsigned int handle = open_card();
    zk_u32 values[2] = {};
    int out = 0;
    struct Row {
        const char* name;
        std::function<int()> call;
        int code;
    };
    const Row rows[] = {
        {"a clear past the counters", [&] { return Zk_Set_Counter(handle, 23, values, 2); }, code_of("Zk_Set_Counter", 5)},
        {"a read past the counters", [&] { return Zk_Get_Counter(handle, 24, values, 1, 0); }, code_of("Zk_Get_Counter", 5)},
        {"a start past the counters", [&] { return Zk_Start_Counter(handle, 24); }, code_of("Zk_Start_Counter", 5)},
        {"counter status", [&] { return Zk_Get_Counter_Status(handle, 0, 1, &out); }, code_of("Zk_Get_Counter_Status", 3)},
        {"counter parameters", [&] { return Zk_Set_Counter_Parameters(handle, 0, 1, 0); },
         code_of("Zk_Set_Counter_Parameters", 3)},
        {"counter 24", [&] { return Zk_Config_Acquisition(handle, 280, 0, 0, 1); }, code_of("Zk_Config_Acquisition", 107)},
        {"port 4", [&] { return Zk_Config_Acquisition(handle, 516, 0, 0, 1); }, code_of("Zk_Config_Acquisition", 107)},
        {"mode 3", [&] { return Zk_Start_Acquisition(handle, 3); }, code_of("Zk_Start_Acquisition", 102)},
        {"a negative mode", [&] { return Zk_Start_Acquisition(handle, 0x80000000); },
         code_of("Zk_Start_Acquisition", 102)},
    };
    // Counter 1 is listed before any row runs, so the refused entries and modes are tried against
    // a list that is already valid.
    ASSERT_EQ(Zk_Config_Acquisition(handle, counter_code(1), 0, 0, 1), 0);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        clear_log();
        EXPECT_EQ(row.call(), row.code);
        EXPECT_EQ(accesses(), 0u);
    }
}

// Each tick adds k + 1 pulses to every enabled counter k; the ports carry the tick.
TEST_F(Mrk4262, one_frame_per_tick_on_the_cards_clock) {
    // The frame holds counters 2 and 5, port 1 and the timer. Tick k adds 3 to counter 2 and 6 to
    // counter 5, and port 1 shows bit 6 with k in its low 6 bits.
    const unsigned int handle = open_card("signal: self-describing, manual_clock: 1");
    judge_ticks_by_card(handle);
    const std::vector<std::pair<zk_u32, zk_u32>> entries = {
        {counter_code(2), 0}, {counter_code(5), 0}, {port_code(1), 0}, {channel_code::timer, 0}};
    list(handle, entries);
    timing(handle, 100);
    ASSERT_EQ(Zk_Start_Acquisition(handle, 2), 0);
    std::vector<zk_u32> samples;
    // A frame counts as a tick's frame only when bit 6 of the port column is set with nothing
    // above it, that is, when frame[2] >> 6 is 1.
    const FrameTest ticked = [](const zk_u32* frame) { return frame[2] >> 6 == 1; };
    ASSERT_TRUE(run_ticks(30, 10000, 4, buffered(handle, samples), ticked));
    const std::vector<zk_u32> frames = frames_where(samples, 4, ticked);
    ASSERT_EQ(frames.size(), 4u * 30);
    for (size_t f = 0; f < 30; ++f) {
        const zk_u32 tick = zk_u32(f + 1);
        // For example, at tick 3 counter 2 holds 9, counter 5 holds 18 and the port holds 64 | 3 =
        // 67.
        EXPECT_EQ(frames[f * 4 + 0], 3 * tick) << "frame " << f;
        EXPECT_EQ(frames[f * 4 + 1], 6 * tick) << "frame " << f;
        EXPECT_EQ(frames[f * 4 + 2], (1u << 6) | (tick & 0x3F)) << "frame " << f;
        // The timer column is the period in milliseconds. timing(handle, 100) gives 10, just as
        // 1000 Hz gives 1 on the MRH card.
        EXPECT_EQ(frames[f * 4 + 3], 10u) << "frame " << f;
    }
    EXPECT_EQ(model("missed_ticks"), 0);
    EXPECT_EQ(ticks_lost(handle), 0);
    EXPECT_EQ(Zk_Stop_Acquisition(handle), 0);
}

// A body late by three periods: the run ends with 104 after exactly the
// frames before the gap, and the driver counts the two ticks the card merged.
TEST_F(Mrk4262, a_late_body_ends_the_run_with_104_after_the_frames_before_the_gap) {
    const unsigned int handle = open_card("signal: self-describing, manual_clock: 1");
    judge_ticks_by_card(handle);
    list(handle, {{port_code(1), 0}, {channel_code::timer, 0}});
    timing(handle, 100);
    ASSERT_EQ(Zk_Start_Acquisition(handle, 2), 0);
    std::vector<zk_u32> samples;
    // Here the frame is only port 1 and the timer, so the tick bit is in column 0.
    const FrameTest ticked = [](const zk_u32* frame) { return frame[0] >> 6 == 1; };
    ASSERT_TRUE(run_ticks(5, 10000, 2, buffered(handle, samples), ticked));
    // Three periods pass in one step. The pending tick absorbs the next expiries, so the card
    // counts two missed ticks and the driver must report the same.
    set_model("advance_us", 3 * 10000); // at once: the body cannot look in between
    const int code = buffered_until_failure(handle, samples, [&](const std::vector<zk_u32>& kept) {
        // The predicate stops the read once more than five ticks' frames are kept. Any such extra
        // frame would come from the gap and fail the size check below.
        return frames_where(kept, 2, ticked).size() > 2 * 5;
    });
    EXPECT_EQ(code, code_of("Zk_Get_Buffer_Data", 104));
    const std::vector<zk_u32> frames = frames_where(samples, 2, ticked);
    ASSERT_EQ(frames.size(), 2u * 5);
    for (zk_u32 f = 0; f < 5; ++f) EXPECT_EQ(frames[2 * f], (1u << 6) | (f + 1)) << "frame " << f;
    // The second-last sample is the port column of the last frame, 64 | 5 = 69 for tick 5.
    EXPECT_EQ(samples[samples.size() - 2], (1u << 6) | 5) << "the last frame is the last tick's";
    EXPECT_EQ(model("missed_ticks"), 2);
    EXPECT_EQ(ticks_lost(handle), model("missed_ticks"));
    // Once a run has ended with 104, the stop reports 104 as well.
    EXPECT_EQ(Zk_Stop_Acquisition(handle), code_of("Zk_Stop_Acquisition", 104));
}

// A stop ends the body at its next look at the status when no tick comes.
// The card's clock stands still: no tick comes before the timer is stopped
// either, so a late body never finds one lost.
TEST_F(Mrk4262, a_stop_returns_when_the_timer_is_silent) {
    const unsigned int handle = open_card("manual_clock: 1");
    list(handle, {{counter_code(0), 0}});
    timing(handle, 100);
    ASSERT_EQ(Zk_Start_Acquisition(handle, 2), 0);
    // A write of 0 to 1008 goes straight through Zk_Write_PCIReg while the run is going. The stop
    // must still return 0 on a timer that never ticks.
    ASSERT_EQ(Zk_Write_PCIReg(handle, 1008, 0), 0);
    EXPECT_EQ(Zk_Stop_Acquisition(handle), 0);
}

// The caller's counter reads and the acquisition's share the select
// register: neither ever gets the other's counter. The card's clock moves in
// step with the body.
TEST_F(Mrk4262, counter_reads_never_interleave) {
    const unsigned int handle = open_card("manual_clock: 1");
    judge_ticks_by_card(handle);
    list(handle, {{counter_code(2), 0}, {counter_code(5), 0}, {channel_code::timer, 0}});
    timing(handle, 1000);
    ASSERT_EQ(Zk_Start_Acquisition(handle, 2), 0); // enables counters 2 and 5
    // Counter 5's count is far above counter 2's. A read that picked up the other counter through
    // the shared select register would fall on the wrong side of the limits checked below.
    set_model("pulses:5", 5000000);
    set_model("pulses:2", 1000);
    const LockstepTicks ticks(card(), 1000); // no tick before the pulses

    std::vector<ParallelCall> calls;
    for (int reader = 0; reader < 2; ++reader)
        calls.push_back({"counter 5", [handle] {
                             zk_u32 value = 0;
                             const int code = Zk_Get_Counter(handle, 5, &value, 1, 0);
                             // A wrong value is returned negated, so a failure shows what was
                             // actually read.
                             return code != 0 ? code : value >= 5000000 ? 0 : -int(value);
                         }});
    calls.push_back({"counters 2 to 6", [handle] {
                         zk_u32 values[5] = {};
                         const int code = Zk_Get_Counter(handle, 2, values, 5, 0);
                         // values[0] is counter 2 and values[3] is counter 5 in a read that starts
                         // at counter 2.
                         return code != 0 ? code : values[0] < 1000000 && values[3] >= 5000000 ? 0 : -1;
                     }});
    calls.push_back({"single reading", [handle] {
                         zk_u32 values[3] = {};
                         const int code = Zk_Get_SingleAcquisition(handle, values, 3);
                         // A single reading follows the list, so column 0 is counter 2 and column
                         // 1 is counter 5.
                         return code != 0 ? code : values[0] < 1000000 && values[1] >= 5000000 ? 0 : -1;
                     }});
    calls.push_back({"stage and save", [handle] {
                         const int code = Zk_Start_Counter(handle, 7);
                         // This call changes the start/stop mask while the counters are being
                         // read.
                         return code != 0 ? code : Zk_Save_StartStop_Counter(handle);
                     }});
    const ParallelRun run = run_in_parallel(calls, {handle}, 3 * 1000);
    EXPECT_THAT(run.failures, ::testing::IsEmpty());
    const std::vector<zk_u32>& samples = run.samples.at(handle);
    // Each streamed frame of three columns must also keep counter 2 below the limit and counter 5
    // at or above it.
    for (size_t at = 0; at + 2 < samples.size(); at += 3) {
        ASSERT_LT(samples[at], 1000000u) << "frame " << at / 3;
        ASSERT_GE(samples[at + 1], 5000000u) << "frame " << at / 3;
    }
    EXPECT_EQ(ticks_lost(handle), 0);
    EXPECT_EQ(Zk_Stop_Acquisition(handle), 0);
}

} // namespace
