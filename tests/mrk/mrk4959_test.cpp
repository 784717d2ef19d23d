// The MRK-4959 cards through the exports: counters and their commands against
// the cards' write log, ports, interrupts, the record-memory acquisition and
// the refusal of bad input.
#include <algorithm>
#include <functional>

#include "core/channel_codes.h"
#include "support/block_recorder.h"
#include "mrk_fixture.h"

namespace {

// A fixture shared by every test here and by Mrk4959Stream below.
class Mrk4959 : public MrkTest {
protected:
    // A card of its own with a fresh library context: a device object keeps
    // its run bits and command flags across opens, as the card does.
    unsigned int open_card(const std::string& options = "") {
        install({{mrk_4959c, "a", options}});
        start_library_context();
        return open("a");
    }
};

// One call sequence per row and what it writes, in order.
TEST_F(Mrk4959, counter_operations_write_what_they_stage) {
    // writes is the complete log of register writes expected from the row's calls, in order.
    struct Row {
        const char* name;
        std::function<void(unsigned int)> calls;
        Writes writes;
    };
    // command stages one counter command and expects it to be accepted, and save_commands writes
    // out what was staged. Every command row below ends with save_commands.
    const auto command = [](unsigned int h, zk_u32 counter, zk_u32 kind, zk_u32 value) {
        EXPECT_EQ(Zk_Set_Counter_Parameters(h, counter, kind, value), 0);
    };
    const auto save_commands = [](unsigned int h) { EXPECT_EQ(Zk_Save_Counter_Parameters(h), 0); };
    // Several rows stage more than one command before a single save. Kinds 3 and 4 share one write
    // of 0x41 at 912, kind 12 issued twice writes 400 twice, and kind 13 is written after the
    // status byte of kind 11.
    const Row rows[] = {
        {"kind 1 of counter 1", [&](unsigned int h) { command(h, 1, 1, 0x123456), save_commands(h); },
         cells24(672, 0x123456)},
        {"kind 2 of counter 2", [&](unsigned int h) { command(h, 2, 2, 0xABCDEF), save_commands(h); },
         cells24(816, 0xABCDEF)},
        {"kinds 3 and 4 write 912 once, after both",
         [&](unsigned int h) { command(h, 0, 3, 1), command(h, 2, 4, 1), save_commands(h); }, {{912, 0x41}}},
        {"kind 5 of value 0 writes nothing", [&](unsigned int h) { command(h, 1, 5, 0), save_commands(h); }, {}},
        {"kinds 5 and 6 strobe 916",
         [&](unsigned int h) { command(h, 1, 5, 1), command(h, 0, 6, 7), save_commands(h); }, {{916, 0x12}}},
        {"kinds 7 and 8 write 932",
         [&](unsigned int h) { command(h, 2, 7, 1), command(h, 1, 8, 1), command(h, 2, 7, 0), save_commands(h); },
         {{932, 0x20}}},
        {"kind 9 writes the run register", [&](unsigned int h) { command(h, 0, 9, 1), save_commands(h); },
         cells24(896, 0x10)},
        {"kind 10 writes the latch", [&](unsigned int h) { command(h, 2, 10, 0xFEDCBA), save_commands(h); },
         cells24(784, 0xFEDCBA)},
        {"kind 11 writes a status byte", [&](unsigned int h) { command(h, 1, 11, 0x1A5), save_commands(h); },
         {{752, 0xA5}}},
        {"kind 12", [&](unsigned int h) { command(h, 0, 12, 3), command(h, 0, 12, 0), save_commands(h); },
         {{400, 0x40}, {400, 0x00}}},
        {"kind 13 strobes 404 last",
         [&](unsigned int h) { command(h, 0, 13, 1), command(h, 1, 11, 2), save_commands(h); },
         {{752, 0x02}, {404, 0x40}}},
        {"a refused preset keeps the ones before it",
         [&](unsigned int h) {
             const zk_u32 values[] = {5, 0x1000000};
             // Counter 0's preset 5 is accepted, and counter 1's value above 24 bits is refused
             // with 7. The save still writes counter 0's preset at 512 and then 0x10 at 900,
             // whereas a save with nothing staged writes 0x00 there.
             EXPECT_EQ(Zk_Set_Counter(h, 0, values, 2), code_of("Zk_Set_Counter", 7));
             EXPECT_EQ(Zk_Save_Counter(h), 0);
         },
         cells24(512, 5) + Writes{{900, 0x10}}},
        {"a save without presets", [&](unsigned int h) { EXPECT_EQ(Zk_Save_Counter(h), 0); }, {{900, 0x00}}},
        {"a stop wins over a start",
         [&](unsigned int h) {
             EXPECT_EQ(Zk_Start_Counter(h, 0), 0);
             EXPECT_EQ(Zk_Start_Counter(h, 2), 0);
             EXPECT_EQ(Zk_Stop_Counter(h, 2), 0);
             // The stop of counter 2 cancels its earlier start, so only counter 0's bit is left:
             // 0x01 at 896.
             EXPECT_EQ(Zk_Save_StartStop_Counter(h), 0);
         },
         cells24(896, 0x01)},
        {"with a command-9 flag",
         [&](unsigned int h) {
             command(h, 0, 9, 1), save_commands(h);
             EXPECT_EQ(Zk_Start_Counter(h, 0), 0);
             // The run register keeps the command-9 flag. The save after the start writes 0x10 |
             // 0x01 = 0x11, after the 0x10 written by the command save.
             EXPECT_EQ(Zk_Save_StartStop_Counter(h), 0);
         },
         cells24(896, 0x10) + cells24(896, 0x11)},
        {"a latch of all counters", [&](unsigned int h) { EXPECT_EQ(Zk_Load_Counter(h, 0), 0); }, {{900, 0x07}}},
        {"loading the cache writes nothing", [&](unsigned int h) { EXPECT_EQ(Zk_Load_Counter(h, 1), 0); }, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row opens its own card and context, so no staged command or run bit carries over
        // from the row before.
        const unsigned int handle = open_card();
        clear_log();
        row.calls(handle);
        EXPECT_EQ(register_writes(), row.writes);
    }
}

TEST_F(Mrk4959, counters_count_from_their_presets) {
    const unsigned int handle = open_card();
    const zk_u32 preset = 5;
    ASSERT_EQ(Zk_Set_Counter(handle, 0, &preset, 1), 0);
    ASSERT_EQ(Zk_Save_Counter(handle), 0);
    ASSERT_EQ(Zk_Start_Counter(handle, 0), 0);
    ASSERT_EQ(Zk_Save_StartStop_Counter(handle), 0);
    set_model("pulses:0", 1000);
    // Counter 0 started from preset 5 and so latches 1005. Counter 1 was never started and stays
    // 0.
    set_model("pulses:1", 1000); // not running: not counted
    zk_u32 values[3] = {};
    ASSERT_EQ(Zk_Load_Counter(handle, 0), 0); // latch
    clear_log();
    ASSERT_EQ(Zk_Load_Counter(handle, 1), 0); // into the cache
    // Loading into the cache reads nine latch registers, three per counter, in three groups
    // starting at 528, 656 and 784.
    const std::vector<zk_u32> latches = {528, 532, 536, 656, 660, 664, 784, 788, 792};
    EXPECT_EQ(register_reads(), latches);
    set_model("pulses:0", 10);
    // The cached read with last argument 1 still gives 1005 after 10 more pulses, while the live
    // read below gives 1015.
    EXPECT_EQ(Zk_Get_Counter(handle, 0, values, 3, 1), 0);
    EXPECT_EQ(values[0], 1005u);
    EXPECT_EQ(values[1], 0u);
    EXPECT_EQ(Zk_Get_Counter(handle, 0, values, 1, 0), 0); // live
    EXPECT_EQ(values[0], 1015u);

    // Status: the flags of 912, the status bytes and bit 6 of 400.
    set_model("stored:912", 0x41);
    set_model("stored:752", 0x9C);
    set_model("stored:400", 0x40);
    ASSERT_EQ(Zk_Load_Counter_Status(handle), 0);
    struct Item {
        zk_u32 counter, what;
        int value;
    };
    // With 0x41 at 912, item 1 is set for counter 0 and item 2 for counter 2. Item 3 of counter 1
    // returns the 752 status byte 0x9C, counter 0's item 3 returns 0, and item 4 of counter 2
    // comes from bit 6 of 400.
    const Item items[] = {{0, 1, 1}, {0, 2, 0}, {2, 1, 0}, {2, 2, 1}, {1, 3, 0x9C}, {0, 3, 0}, {2, 4, 1}};
    for (const Item& item : items) {
        int out = -1;
        EXPECT_EQ(Zk_Get_Counter_Status(handle, item.counter, item.what, &out), 0);
        EXPECT_EQ(out, item.value) << "counter " << item.counter << " item " << item.what;
    }

    clear_log();
    EXPECT_EQ(Zk_Config_Ability_Generate_IRQ(handle, 1, 0x1234), 0);
    // The 16-bit source mask 0x1234 is split: 0x34 is written at 384 and 0x12 at 920, after 0x80
    // at 396 and before the 0 at 388.
    EXPECT_EQ(register_writes(), (Writes{{396, 0x80}, {384, 0x34}, {388, 0x00}, {920, 0x12}}));
}

// Each refused call must leave the register write log empty. Further checks after the loop prove
// that nothing refused was staged either.
TEST_F(Mrk4959, bad_input_is_refused_untouched) {
    const unsigned int handle = open_card();
    const zk_u32 big = 0x1000000, zero = 0;
    zk_u32 values[2] = {};
    int out = 0;
    struct Row {
        const char* name;
        std::function<int()> call;
        int code;
    };
    // "presets from 0xFFFFFFFF" asks for two counters starting at 0xFFFFFFFF. In 32 bits that end
    // wraps round to 1, so the call must be refused with 5 instead of passing as counters 0 and 1.
    const Row rows[] = {
        {"preset above 24 bits", [&] { return Zk_Set_Counter(handle, 0, &big, 1); }, code_of("Zk_Set_Counter", 7)},
        {"preset past the counters", [&] { return Zk_Set_Counter(handle, 3, &zero, 1); }, code_of("Zk_Set_Counter", 5)},
        {"presets from 0xFFFFFFFF", [&] { return Zk_Set_Counter(handle, 0xFFFFFFFF, values, 2); },
         code_of("Zk_Set_Counter", 5)},
        {"null presets", [&] { return Zk_Set_Counter(handle, 0, nullptr, 1); }, code_of("Zk_Set_Counter", 10)},
        {"read past the counters", [&] { return Zk_Get_Counter(handle, 2, values, 2, 0); }, code_of("Zk_Get_Counter", 5)},
        {"start past the counters", [&] { return Zk_Start_Counter(handle, 3); }, code_of("Zk_Start_Counter", 5)},
        {"stop past the counters", [&] { return Zk_Stop_Counter(handle, 3); }, code_of("Zk_Stop_Counter", 5)},
        {"status of counter 3", [&] { return Zk_Get_Counter_Status(handle, 3, 1, &out); },
         code_of("Zk_Get_Counter_Status", 5)},
        {"status item 5", [&] { return Zk_Get_Counter_Status(handle, 0, 5, &out); },
         code_of("Zk_Get_Counter_Status", 9)},
        {"status item 0", [&] { return Zk_Get_Counter_Status(handle, 0, 0, &out); },
         code_of("Zk_Get_Counter_Status", 9)},
        {"command of counter 3", [&] { return Zk_Set_Counter_Parameters(handle, 3, 1, 0); },
         code_of("Zk_Set_Counter_Parameters", 5)},
        {"command kind 0", [&] { return Zk_Set_Counter_Parameters(handle, 0, 0, 0); },
         code_of("Zk_Set_Counter_Parameters", 9)},
        {"command kind 14", [&] { return Zk_Set_Counter_Parameters(handle, 0, 14, 0); },
         code_of("Zk_Set_Counter_Parameters", 9)},
        {"kind 10 above 24 bits", [&] { return Zk_Set_Counter_Parameters(handle, 0, 10, 0x1000000); },
         code_of("Zk_Set_Counter_Parameters", 7)},
        {"a preset entry above 24 bits",
         [&] { return Zk_Config_Acquisition(handle, counter_code(0), 0x1000000, 0, 1); },
         code_of("Zk_Config_Acquisition", 108)},
        {"counter 3", [&] { return Zk_Config_Acquisition(handle, counter_code(3), 0, 0, 1); },
         code_of("Zk_Config_Acquisition", 107)},
        {"port 1", [&] { return Zk_Config_Acquisition(handle, port_code(1), 0, 0, 1); },
         code_of("Zk_Config_Acquisition", 107)},
        {"analog output", [&] { return Zk_Set_AO(handle, 0, &zero, 1); }, code_of("Zk_Set_AO", 3)},
        {"scan counter", [&] { return Zk_Config_ScanCounter(handle, 0, 0); }, code_of("Zk_Config_ScanCounter", 3)},
        {"a negative mode", [&] { return Zk_Start_Acquisition(handle, 0x80000000); },
         code_of("Zk_Start_Acquisition", 102)},
    };
    // Port 0 is listed first, so the refused entries are tried against a list that is already
    // valid.
    ASSERT_EQ(Zk_Config_Acquisition(handle, port_code(0), 0, 0, 1), 0);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        clear_log();
        EXPECT_EQ(row.call(), row.code);
        EXPECT_TRUE(register_writes().empty());
    }
    // Nothing refused was staged.
    clear_log();
    ASSERT_EQ(Zk_Save_Counter(handle), 0);
    // The save writes only 0x00 at 900, so none of the refused presets was staged.
    EXPECT_EQ(register_writes(), (Writes{{900, 0x00}}));
    // With 280 set only the counters inside the range are read.
    ASSERT_EQ(Zk_Set_Parameters(handle, 280, 1, nullptr, 1, 0), 0);
    EXPECT_EQ(Zk_Get_Counter(handle, 2, values, 2, 0), 0);
    EXPECT_EQ(Zk_Start_Counter(handle, 7), 0);
    clear_log();
    // The start of counter 7 is accepted but sets no bit: the save writes a mask of 0 at 896.
    ASSERT_EQ(Zk_Save_StartStop_Counter(handle), 0);
    EXPECT_EQ(register_writes(), cells24(896, 0));
}

// ---- acquisition

class Mrk4959Stream : public Mrk4959 {
protected:
    // {256 preset 100, 257, 512, 768}: record k holds 100 + (k + 1),
    // 2 (k + 1), k & 0xFF and k.
    const std::vector<std::pair<zk_u32, zk_u32>> entries = {
        {counter_code(0), 100}, {counter_code(1), 0}, {port_code(0), 0}, {channel_code::timer, 0}};

    // Checks that the samples are whole four-column frames and that frame f holds record first +
    // f. The counters are masked to 24 bits and the port to 8. With first = 1, frame 0 must be
    // {102, 4, 1, 1}.
    static ::testing::AssertionResult records_in_order(const std::vector<zk_u32>& samples, zk_u32 first) {
        if (samples.size() % 4 != 0) return ::testing::AssertionFailure() << "a partial frame";
        for (size_t f = 0; f < samples.size() / 4; ++f) {
            const zk_u32 k = first + zk_u32(f);
            const zk_u32 expected[4] = {(100 + k + 1) & 0xFFFFFF, (2 * (k + 1)) & 0xFFFFFF, k & 0xFF, k & 0xFFFFFF};
            for (int j = 0; j < 4; ++j)
                if (samples[f * 4 + j] != expected[j])
                    return ::testing::AssertionFailure()
                           << "frame " << f << " column " << j << ": " << samples[f * 4 + j] << ", expected " << expected[j];
        }
        // On success the message carries the number of frames checked.
        return ::testing::AssertionSuccess() << samples.size() / 4 << " frames";
    }
};

TEST_F(Mrk4959Stream, every_record_in_order) {
    const unsigned int handle = open_card("signal: self-describing");
    list(handle, entries);
    EXPECT_EQ(timing(handle, 1000), 1000);
    ASSERT_EQ(Zk_Start_Acquisition(handle, 2), 0);
    EXPECT_TRUE(records_in_order(collect(handle, 4 * 300), 1));
    // The divider is 25 MHz over the rate: 25e6 / 1000 = 25000. Mode 2 sets run_mode to 0x82.
    EXPECT_EQ(model("divider"), 25000);
    EXPECT_EQ(model("run_mode"), 0x82);
    EXPECT_EQ(Zk_Stop_Acquisition(handle), 0);
    EXPECT_EQ(model("records_lost"), 0);

    // A restart never hands out a record of the run before.
    list(handle, entries);
    timing(handle, 1000);
    ASSERT_EQ(Zk_Start_Acquisition(handle, 2), 0);
    // After the restart the records are numbered from 1 again, so a record left over from the
    // previous run would fail this check.
    EXPECT_TRUE(records_in_order(collect(handle, 4 * 150), 1));
    EXPECT_EQ(Zk_Stop_Acquisition(handle), 0);

    // A data request.
    list(handle, entries);
    timing(handle, 1000);
    BlockRecorder recorder(4);
    ASSERT_EQ(Zk_Start_Acquisition(handle, 2), 0);
    ASSERT_EQ(Zk_Start_Buffer_Data_Request(handle, BlockRecorder::callback, 4 * 400, 4 * 100, &recorder), 0);
    EXPECT_TRUE(recorder.wait_for_blocks(4));
    EXPECT_EQ(Zk_Stop_Acquisition(handle), 0);
    // The blocks the callback receives must join up into the same numbered records, starting at 1.
    EXPECT_TRUE(records_in_order(recorder.samples(), 1));
}

TEST_F(Mrk4959Stream, rates_are_clamped_to_the_sampling_unit) {
    // No record is made: however late the stop comes, the memory never fills.
    const unsigned int handle = open_card("signal: self-describing, manual_clock: 1");
    list(handle, entries);
    // 200000 Hz is clamped to 100000 Hz, the rate that divider 250 gives (25e6 / 250).
    EXPECT_EQ(timing(handle, 200000), 100000);
    clear_log();
    ASSERT_EQ(Zk_Start_Acquisition(handle, 2), 0);
    EXPECT_EQ(Zk_Stop_Acquisition(handle), 0);
    EXPECT_EQ(model("divider"), 250);
    list(handle, entries);
    // 1 Hz takes the largest 24-bit divider: 25e6 / 16777215 = 1.490116208... Hz.
    EXPECT_EQ(timing(handle, 1), 1.490116208202613);
    // 25e6 / 70000 = 357.14, so the divider is 357 and the rate handed back is 25e6 / 357, about
    // 70028 Hz.
    EXPECT_EQ(timing(handle, 70000), 25e6 / 357); // the rate the card runs at
}

// Modes other than 2 sample at the divider's pace too: they need a rate.
TEST_F(Mrk4959Stream, other_modes_need_a_sampling_frequency) {
    const unsigned int handle = open_card("signal: self-describing");
    list(handle, entries);
    clear_log();
    // Without a rate, mode 3 is refused with 105 before anything is written to the card.
    EXPECT_EQ(Zk_Start_Acquisition(handle, 3), code_of("Zk_Start_Acquisition", 105));
    EXPECT_TRUE(register_writes().empty());
    timing(handle, 1000);
    ASSERT_EQ(Zk_Start_Acquisition(handle, 3), 0);
    EXPECT_TRUE(records_in_order(collect(handle, 4 * 150), 1));
    // Mode 3 sets run_mode to 0x81, against 0x82 for mode 2.
    EXPECT_EQ(model("run_mode"), 0x81);
    EXPECT_EQ(Zk_Stop_Acquisition(handle), 0);

    // Mode 1 stages and gates the counters and samples nothing.
    list(handle, entries);
    clear_log();
    ASSERT_EQ(Zk_Start_Acquisition(handle, 1), 0);
    EXPECT_EQ(model("run_mode"), 0);
    // The gates are bits 0 and 1, one for each of the two counters listed.
    EXPECT_EQ(model("gates"), 0x3);
    EXPECT_EQ(Zk_Stop_Acquisition(handle), 0);
}

// When the card ends the run, what it captured is handed out, then the end is told.
TEST_F(Mrk4959Stream, a_run_the_card_ends_is_reported) {
    const unsigned int handle = open_card("signal: self-describing");
    set_model("end_after", 250);
    list(handle, entries);
    timing(handle, 1000);
    ASSERT_EQ(Zk_Start_Acquisition(handle, 2), 0);
    int result = 0;
    // The card ends the run after 250. Records 1 to 249 are handed out in order, and the read then
    // reports 104.
    const std::vector<zk_u32> samples = drain_buffer(handle, 4 * 1000, std::chrono::seconds(20), 4096, false, &result);
    EXPECT_EQ(result, code_of("Zk_Get_Buffer_Data", 104));
    EXPECT_EQ(samples.size(), 4u * 249);
    EXPECT_TRUE(records_in_order(samples, 1));
    int count = 0;
    // Once the run has ended, the buffer status and the stop also return 104.
    EXPECT_EQ(Zk_Get_Buffer_Status(handle, &count), code_of("Zk_Get_Buffer_Status", 104));
    EXPECT_EQ(Zk_Stop_Acquisition(handle), code_of("Zk_Stop_Acquisition", 104));
}

} // namespace
