// A reader that takes a run only through data-request callbacks hears that
// the run failed, on every family: the virtual hardware of each fails the way
// it can, on a clock the test moves. The reader gets every frame from before
// the gap once and in order, in full blocks and one short last block, then
// blocks of 0 frames; the status and the stop give the failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <list>
#include <string>
#include <utility>
#include <vector>

#include "core/call_numbers.h"
#include "core/channel_codes.h"
#include "core/outside_libraries.h"
#include "devices/pci/mrv/mrv_card.h"
#include "support/block_recorder.h"
#include "support/error_code.h"
#include "support/virtual_card_test.h"
#include "support/wait_until.h"
#include "support/watchdog.h"

using channel_code::port_code;

namespace {

using Entries = std::vector<std::pair<zk_u32, zk_u32>>;

constexpr int empty_blocks = 3; // the reader keeps being told

// What the reader must have got once the run failed.
struct Gap {
    size_t frames;                                                       // every frame from before the gap
    std::function<::testing::AssertionResult(const std::vector<zk_u32>&)> in_order; // their contents
    int error;                                                           // the failure's code
};

// The samples equal expected, word for word.
std::function<::testing::AssertionResult(const std::vector<zk_u32>&)> equal_to(std::vector<zk_u32> expected) {
    return [expected = std::move(expected)](const std::vector<zk_u32>& samples) -> ::testing::AssertionResult {
        if (samples.size() != expected.size())
            return ::testing::AssertionFailure() << samples.size() << " samples, expected " << expected.size();
        for (size_t i = 0; i < samples.size(); ++i)
            if (samples[i] != expected[i])
                return ::testing::AssertionFailure() << "sample " << i << ": " << samples[i] << ", expected "
                                                     << expected[i];
        return ::testing::AssertionSuccess() << samples.size() << " samples";
    };
}

// Full blocks, one short last block for the frames left, then blocks of 0
// frames: the reader is told right after the last frame before the gap.
::testing::AssertionResult told_after(std::vector<zk_u32> per_block, size_t frames, zk_u32 block_frames) {
    std::vector<zk_u32> expected(frames / block_frames, block_frames);
    if (frames % block_frames != 0) expected.push_back(zk_u32(frames % block_frames));
    expected.resize(expected.size() + empty_blocks, 0);
    if (per_block.size() < expected.size())
        return ::testing::AssertionFailure() << per_block.size() << " callbacks";
    for (size_t i = expected.size(); i < per_block.size(); ++i)
        if (per_block[i] != 0) return ::testing::AssertionFailure() << "callback " << i << " after the end: " << per_block[i];
    per_block.resize(expected.size());
    if (per_block != expected) {
        auto failure = ::testing::AssertionFailure() << "frames per callback:";
        for (zk_u32 f : per_block) failure << " " << f;
        return failure << ", expected " << frames << " frames, then 0";
    }
    return ::testing::AssertionSuccess();
}

// A row: a device of one family, its run started, and the failure its
// virtual hardware makes once a number of frames were taken.
struct Row {
    const char* what;
    size_t width;
    zk_u32 block_frames; // a block of the reader's data request
    std::function<unsigned int()> start;
    std::function<void(unsigned int handle, BlockRecorder& reader)> fail;
    // Called once the reader was told: what it must have got.
    std::function<Gap(unsigned int handle)> gap;
};

class FailureReachesCallbacks : public VirtualCardTest {
protected:
    static void SetUpTestSuite() { load_shared_libraries(); }

    void SetUp() override {
        VirtualCardTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(ftd2xx_library().loaded()) << ftd2xx_library().failure();
    }

    static GenericDevice& device_of(unsigned int handle) {
        return library_context()->library.find_entry(handle).opened_device();
    }
    // Samples the driver has pushed since the start, the dropped first frame included.
    static int64_t pushed(unsigned int handle) { return device_of(handle).samples_pushed(); }

    // One card at bus 1, slot 1, under alias "a".
    unsigned int open_card(zk_u32 device_id, const std::string& options) {
        install({{device_id, "a", options}});
        return open("a");
    }
    // One module, named module by the virtual hardware, on a manual clock,
    // with read time-outs far beyond any pause of this machine.
    unsigned int open_module(const std::string& entry, const ConfiguredDeviceRecord& record,
                             const std::string& module) {
        cards.clear();
        load_fixture("settings: {timeout_scale: 20, abort_on_violation: false}\nmodules:\n  - " + entry + "\n");
        VirtualHardwareTest::write_configuration({record});
        set_module(module, "manual_clock", 1);
        return open(record.alias);
    }
    static void set_module(const std::string& serial, const std::string& key, double value) {
        EXPECT_TRUE(sim_set(serial, key, value));
    }
    static void configure(unsigned int handle, const Entries& entries, double frequency) {
        for (int code : configure_channels(handle, entries, true)) ASSERT_EQ(code, 0);
        timing(handle, frequency);
    }

    // Timer-paced cards: moves the card's clock tick by tick, each time
    // until the reader has the tick's frame. The body's start acknowledges
    // what is pending just after it sets the mask (a pending read and a
    // write), which would swallow a tick; once the card saw three accesses
    // after the mask, one raised timer bit makes exactly one frame, which
    // must be pushed before the first tick, or it would read the tick's pins.
    void pace_ticks(unsigned int handle, BlockRecorder& reader, int ticks, double tick_us, size_t width,
                    const FrameTest& ticked) {
        constexpr int timer_bit = 0x10;
        ASSERT_TRUE(wait_until([&] { return model("mask") == timer_bit; }, "the body's timer source"));
        clear_log();
        ASSERT_TRUE(wait_until([&] { return accesses() >= 3; }, "the body past its acknowledge"));
        set_model("raise", timer_bit);
        ASSERT_TRUE(wait_until([&] { return pushed(handle) == int64_t(width); }, "the raised bit's frame"));
        const auto tick_frames = [&] { return frames_where(reader.samples(), width, ticked).size(); };
        for (int tick = 1; tick <= ticks; ++tick) {
            const size_t before = tick_frames();
            set_model("advance_us", tick_us);
            ASSERT_TRUE(wait_until([&] { return tick_frames() > before; }, "the tick's frame"));
        }
    }

    // The frames of a timer-paced run: those of raised timer bits (which
    // carry no tick) first, then one per tick, ticks 1 to ticks.
    static std::function<::testing::AssertionResult(const std::vector<zk_u32>&)> ticks_in_order(
        size_t width, int ticks, FrameTest ticked, std::function<std::vector<zk_u32>(zk_u32 tick)> frame_of) {
        return [=](const std::vector<zk_u32>& samples) -> ::testing::AssertionResult {
            const std::vector<zk_u32> tick_frames = frames_where(samples, width, ticked);
            std::vector<zk_u32> expected;
            for (int tick = 1; tick <= ticks; ++tick) {
                const std::vector<zk_u32> frame = frame_of(zk_u32(tick));
                expected.insert(expected.end(), frame.begin(), frame.end());
            }
            if (tick_frames != expected)
                return ::testing::AssertionFailure() << tick_frames.size() / width << " tick frames, not ticks 1 to "
                                                     << ticks;
            if (samples.size() < width || !ticked(&samples[samples.size() - width]))
                return ::testing::AssertionFailure() << "the last frame is no tick's";
            return ::testing::AssertionSuccess();
        };
    }

    // Bytes the host read from a module's data interface.
    static double bytes_read(const std::string& serial) {
        std::vector<ZkSimInterfaceEvent> log(65536);
        uint32_t count = 0;
        EXPECT_EQ(zk_sim_interface_log(serial.c_str(), log.data(), uint32_t(log.size()), &count), ZK_SIM_OK)
            << zk_sim_refusal();
        EXPECT_LT(count, log.size()) << "the log overflowed";
        double bytes = 0;
        for (uint32_t i = 0; i < count; ++i)
            if (log[i].kind == ZK_SIM_EVENT_DELIVERED) bytes += log[i].a;
        return bytes;
    }

    // Recorders outlive the devices, so that a row that ends early never
    // leaves a callback writing into one that is gone.
    BlockRecorder& new_recorder(size_t width) { return recorders_.emplace_back(int(width)); }

private:
    std::list<BlockRecorder> recorders_;
};

// WENO-9322 at its top rate: a block of 512 samples, 1040 bytes on the wire.
constexpr double weno9_rate = 800000;
constexpr double weno9_frame_us = 1.25;
constexpr double weno9_block_bytes = 1040;
constexpr double weno9_queue_blocks = 1008; // whole blocks in the host's 1 MiB queue
constexpr double weno9_fifo_blocks = 63;    // in the module's 64 KiB FIFO
const ConfiguredDeviceRecord weno9_record{"WENO-9322", "usb1_B3C0919F930X", "sn:930X", "930X", "m"};
const std::string weno9_entry = "{model: weno-9322, serial: X, options: {values: self-describing}}";
const std::string weno9_data = "931X";

double weno9_time_of_blocks(double blocks, size_t channels) { return blocks * 512 / double(channels) * weno9_frame_us; }

// Frames 1 to frames - 1 of a self-describing WENO-9322 run (the first is dropped).
std::vector<zk_u32> weno9_frames(const Entries& list, size_t frames) {
    std::vector<zk_u32> samples;
    for (size_t f = 1; f < frames; ++f)
        for (const auto& [input, range] : list) samples.push_back(input << 14 | range << 12 | (f & 0xFFF));
    return samples;
}

TEST_F(FailureReachesCallbacks, every_family_tells_a_callback_reader_after_the_frames_before_the_gap) {
    const Entries mrv4267c_list = {{channel_code::timer, 0}};
    const Entries mrv_list = {{7, 0}};
    const double mrv_period_us = 10000; // 100 scans a second
    const double mrv_memory_words = 128; // the MRV-4257AL's 256 bytes
    const Entries mrh_list = {{port_code(0), 0}, {port_code(3), 0}, {channel_code::timer, 0}};
    const Entries mrk_list = {{port_code(1), 0}, {channel_code::timer, 0}};
    const double tick_us = 10000; // the timer at 100 Hz
    // Frames a tick made: the port that counts ticks carries its flag bits.
    const FrameTest mrh_ticked = [](const zk_u32* frame) { return frame[1] >> 5 == 3; };
    const FrameTest mrk_ticked = [](const zk_u32* frame) { return frame[0] >> 6 == 1; };
    const int ticks = 25;
    const Entries weno9_lagging_list = {{3, 0}, {0, 2}, {1, 1}};
    const Entries weno9_unplug_list = {{2, 1}, {0, 0}, {3, 3}, {1, 2}};
    const double weno82_period_us = 1000;
    const double weno82_records = 96;

    // Filled by the rows' fail steps for their gaps.
    double mrv_written = 0;
    double weno9_before = 0, weno9_made = 0, weno9_read = 0;

    const Row rows[] = {
        {"MRV-4267C: the FIFO overflows", 1, 10,
         [&] {
             const unsigned int handle = open_card(0x240, "signal: self-describing, fifo_depth: 65535, manual_clock: 1");
             configure(handle, mrv4267c_list, 1000);
             EXPECT_EQ(Zk_Start_Acquisition(handle, 2), 0);
             return handle;
         },
         [&](unsigned int, BlockRecorder&) {
             set_model("advance_us", 5500); // scans 0 to 4
             ASSERT_TRUE(wait_until([&] { return model("fifo_taken") == 4 * 5; }, "scans 0 to 4 taken"));
             set_model("advance_us", 45000); // scans 5 to 49
             ASSERT_TRUE(wait_until([&] { return model("fifo_taken") == 4 * 50; }, "scans 5 to 49 taken"));
             // The driver has looked at the overflow bit since: it latches again.
             clear_log();
             ASSERT_TRUE(wait_until([&] { return !writes_to(416).empty(); }, "the driver's next look"));
             set_model("overflow_now", 1);
             set_model("advance_us", 10000);
         },
         [&](unsigned int) {
             const double first_lost = model("first_lost_scan");
             EXPECT_GT(model("lost_bytes"), 0);
             EXPECT_EQ(first_lost, std::floor(model("fifo_taken") / 4)) << "every scan taken came before the gap";
             std::vector<zk_u32> scans;
             for (zk_u32 scan = 1; scan < zk_u32(std::max(first_lost, 1.0)); ++scan) scans.push_back(scan);
             return Gap{scans.size(), equal_to(scans), 104};
         }},
        {"MRV: the MPU writes over the memory", 1, 10,
         [&] {
             const unsigned int handle = open_card(0x141, "signal: self-describing, manual_clock: 1, init_time_us: 0");
             // The card's clock, not the host's, says how far the MPU can have come.
             auto* card_device = dynamic_cast<PciMrv4x*>(&device_of(handle));
             EXPECT_NE(card_device, nullptr) << "no MRV card";
             if (card_device) card_device->set_overrun_clock(card_clock());
             configure(handle, mrv_list, 1e6 / mrv_period_us);
             EXPECT_EQ(Zk_Start_Acquisition(handle, 2), 0);
             return handle;
         },
         [&](unsigned int handle, BlockRecorder&) {
             set_model("advance_us", 25 * mrv_period_us);
             ASSERT_EQ(model("run_scans"), 25);
             ASSERT_TRUE(wait_until([&] { return pushed(handle) == 25; }, "scans 0 to 24 read"));
             // The driver waits at its next read of the MPU's address while
             // the card runs more than two laps of its memory.
             set_model("stall_offset", 528);
             set_model("stall_ms", 60000);
             set_model("stall_count", 1);
             ASSERT_TRUE(wait_until([&] { return model("stall_count") == 0; }, "the driver at the address"));
             const double scans_at_hold = model("run_scans");
             set_model("advance_us", 300 * mrv_period_us);
             mrv_written = model("run_scans") - scans_at_hold;
             set_model("stall_release", 1);
         },
         [&](unsigned int) {
             EXPECT_EQ(model("first_lost_scan"), 25);
             EXPECT_EQ(model("lost_words"), mrv_written - mrv_memory_words);
             std::vector<zk_u32> scans;
             for (zk_u32 scan = 1; scan < 25; ++scan) scans.push_back((7 << 8) + scan);
             return Gap{scans.size(), equal_to(scans), 104};
         }},
        // Timer-paced cards: a block of one frame, so that the test sees each
        // tick's frame before it moves the clock on.
        {"MRH-4553C: a tick is missed", mrh_list.size(), 1,
         [&] {
             const unsigned int handle = open_card(0x302, "signal: self-describing, manual_clock: 1");
             judge_ticks_by_card(handle);
             // The listed ports read 0 until the first tick.
             set_model("pins:0", 0);
             set_model("pins:3", 0);
             configure(handle, mrh_list, 100);
             EXPECT_EQ(Zk_Config_Ability_Generate_IRQ(handle, 0, 0), 0);
             EXPECT_EQ(Zk_Start_Acquisition(handle, 2), 0);
             return handle;
         },
         [&](unsigned int handle, BlockRecorder& reader) {
             pace_ticks(handle, reader, ticks, tick_us, 3, mrh_ticked);
             set_model("advance_us", 3 * tick_us); // at once: the card merges three ticks
         },
         [&](unsigned int handle) {
             EXPECT_EQ(model("missed_ticks"), 2);
             EXPECT_EQ(ticks_lost(handle), model("missed_ticks"));
             const auto in_order = ticks_in_order(
                 3, ticks, mrh_ticked,
                 [](zk_u32 tick) { return std::vector<zk_u32>{tick & 0x1F, (3 << 5) | (tick & 0x1F), 10}; });
             return Gap{size_t(pushed(handle)) / 3 - 1, in_order, 104};
         }},
        {"MRK-4262C: a tick is missed", mrk_list.size(), 1,
         [&] {
             const unsigned int handle = open_card(0x214, "signal: self-describing, manual_clock: 1");
             judge_ticks_by_card(handle);
             configure(handle, mrk_list, 100);
             EXPECT_EQ(Zk_Start_Acquisition(handle, 2), 0);
             return handle;
         },
         [&](unsigned int handle, BlockRecorder& reader) {
             pace_ticks(handle, reader, ticks, tick_us, 2, mrk_ticked);
             set_model("advance_us", 3 * tick_us);
         },
         [&](unsigned int handle) {
             EXPECT_EQ(model("missed_ticks"), 2);
             EXPECT_EQ(ticks_lost(handle), model("missed_ticks"));
             const auto in_order = ticks_in_order(
                 2, ticks, mrk_ticked,
                 [](zk_u32 tick) { return std::vector<zk_u32>{(1u << 6) | (tick & 0x3F), 10}; });
             return Gap{size_t(pushed(handle)) / 2 - 1, in_order, 104};
         }},
        {"WENO-9322: the host's queue and the module's FIFO overflow", weno9_lagging_list.size(), 1000,
         [&] {
             const unsigned int handle = open_module(weno9_entry, weno9_record, "X");
             configure(handle, weno9_lagging_list, weno9_rate);
             clear_log();
             EXPECT_EQ(Zk_Start_Acquisition(handle, 2), 0);
             EXPECT_TRUE(wait_until([] { return sim_get("X", "streaming") == 1; }, "the stream's start"));
             return handle;
         },
         [&](unsigned int, BlockRecorder&) {
             set_module("X", "advance_us", weno9_time_of_blocks(100, 3));
             // The reader has taken every block and waits for more.
             ASSERT_TRUE(wait_until(
                 [] { return sim_get(weno9_data, "queued") == 0 && sim_get(weno9_data, "waiting_reads") == 1; },
                 "the blocks read"));
             weno9_before = sim_get("X", "blocks_produced");
             set_module("X", "advance_us", weno9_time_of_blocks(1400.5, 3));
             weno9_made = sim_get("X", "blocks_produced") - weno9_before;
         },
         [&](unsigned int) {
             EXPECT_EQ(sim_get("X", "blocks_dropped"), weno9_made - weno9_queue_blocks - weno9_fifo_blocks);
             const double blocks = bytes_read(weno9_data) / weno9_block_bytes;
             EXPECT_GE(blocks, weno9_before);
             EXPECT_LE(blocks, weno9_before + weno9_queue_blocks);
             const size_t frames = size_t(blocks) * 512 / 3;
             return Gap{frames - 1, equal_to(weno9_frames(weno9_lagging_list, frames)), 104};
         }},
        {"WENO-9322: unplugged", weno9_unplug_list.size(), 1000,
         [&] {
             const unsigned int handle = open_module(weno9_entry, weno9_record, "X");
             configure(handle, weno9_unplug_list, weno9_rate);
             clear_log();
             EXPECT_EQ(Zk_Start_Acquisition(handle, 2), 0);
             EXPECT_TRUE(wait_until([] { return sim_get("X", "streaming") == 1; }, "the stream's start"));
             return handle;
         },
         [&](unsigned int, BlockRecorder&) {
             set_module("X", "advance_us", weno9_time_of_blocks(100.5, 4));
             ASSERT_TRUE(wait_until(
                 [] { return sim_get(weno9_data, "queued") == 0 && sim_get(weno9_data, "waiting_reads") == 1; },
                 "the blocks read"));
             ASSERT_EQ(sim_get("X", "blocks_produced"), 100);
             // The interface's log goes with the module.
             weno9_read = bytes_read(weno9_data);
             ASSERT_EQ(zk_sim_remove_device("X"), ZK_SIM_OK) << zk_sim_refusal();
         },
         [&](unsigned int) {
             EXPECT_EQ(weno9_read, 100 * weno9_block_bytes);
             const size_t frames = 100 * 512 / 4;
             return Gap{frames - 1, equal_to(weno9_frames(weno9_unplug_list, frames)), 104};
         }},
        {"WENO-8257A: unplugged", 1, 10,
         [&] {
             const unsigned int handle =
                 open_module("{model: weno-8257a, serial: W1, options: {values: self-describing}}",
                             {"WENO-8257A", "usb1_B3C09140W1", "sn:W1", "W1", "m"}, "W1");
             configure(handle, {{0, 0}}, 1e6 / weno82_period_us);
             EXPECT_EQ(Zk_Start_Acquisition(handle, 2), 0);
             EXPECT_TRUE(wait_until([] { return sim_get("W1", "streaming") == 1; }, "the stream's start"));
             return handle;
         },
         [&](unsigned int handle, BlockRecorder&) {
             // Records 0 to 95, half a period before the next.
             set_module("W1", "advance_us", (weno82_records + 0.5) * weno82_period_us);
             ASSERT_EQ(sim_get("W1", "records"), weno82_records);
             ASSERT_TRUE(wait_until([&] { return pushed(handle) == int64_t(weno82_records); }, "the records read"));
             ASSERT_EQ(zk_sim_remove_device("W1"), ZK_SIM_OK) << zk_sim_refusal();
         },
         [&](unsigned int) {
             // Input 0 in range 0 gives the record's index.
             std::vector<zk_u32> records;
             for (zk_u32 record = 1; record < zk_u32(weno82_records); ++record) records.push_back(record);
             return Gap{records.size(), equal_to(records), 104};
         }},
    };

    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Watchdog watchdog(row.what);
        const unsigned int handle = row.start();
        if (HasFatalFailure()) return;
        BlockRecorder& recorder = new_recorder(row.width);
        ASSERT_EQ(Zk_Start_Buffer_Data_Request(handle, BlockRecorder::callback, -1,
                                               int(row.block_frames * row.width), &recorder),
                  0);
        row.fail(handle, recorder);
        if (HasFatalFailure()) return;
        const bool told = wait_until(
            [&] {
                const auto frames = recorder.frames_per_block();
                return std::count(frames.begin(), frames.end(), 0u) >= empty_blocks;
            },
            "blocks of 0 frames");
        const Gap gap = row.gap(handle);
        EXPECT_TRUE(told);
        EXPECT_TRUE(told_after(recorder.frames_per_block(), gap.frames, row.block_frames));
        EXPECT_TRUE(gap.in_order(recorder.samples()));
        EXPECT_EQ(recorder.samples().size(), gap.frames * row.width);
        int count = -1;
        EXPECT_EQ(Zk_Get_Buffer_Status(handle, &count), code_of("Zk_Get_Buffer_Status", gap.error));
        EXPECT_EQ(Zk_Stop_Acquisition(handle), code_of("Zk_Stop_Acquisition", gap.error));
        EXPECT_EQ(Zk_Close_Driver(handle), 0);
    }
}

} // namespace
