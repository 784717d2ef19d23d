// MRV-4267C acquisition through the exports, self-describing: frames decoded
// from the card's FIFO in list order, starts and stops, single scans in mode
// 1, and the card's own failures reported.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <sstream>
#include <thread>

#include "child_process.h"

#include "support/block_recorder.h"
#include "mrv4267c_fixture.h"

namespace {

class Mrv4267cStreams : public Mrv4267cTest {
protected:
    // A card whose FIFO outlasts a pause of the test machine.
    unsigned int open_streaming(zk_u32 device_id = id_4267cs, const std::string& more = "",
                                std::map<int, double> parameters = {}) {
        std::string options = "signal: self-describing, fifo_depth: 65535, input_byte0: 0x5A, input_byte1: 0xC3";
        if (!more.empty()) options += ", " + more;
        return open_card(device_id, options, std::move(parameters));
    }

    // What a self-describing card delivers for entry (code, setting) in scan
    // index: analog (input << 11) | (range << 8) | (index & 0xFF), a counter
    // its preset (in compatibility mode its setting) + index + 1 (16 bits in
    // compatibility mode), the ports their bytes, 768 the scan index.
    static zk_u32 expected(zk_u32 code, zk_u32 setting, zk_u32 index, bool compatibility) {
        if (code < 256) return (code << 11) | ((setting & 0x7F) << 8) | (index & 0xFF);
        if (code < 512) {
            const zk_u32 count = setting + index + 1;
            return compatibility ? count & 0xFFFF : count;
        }
        if (code == 512) return 0x5A;
        if (code < 768) return 0xC3;
        return index;
    }

    static ::testing::AssertionResult frames_in_order(const std::vector<zk_u32>& samples, const Entries& list,
                                                      zk_u32 first_index = 1, bool compatibility = false) {
        const size_t width = list.size();
        if (samples.size() % width != 0) return ::testing::AssertionFailure() << "a partial frame";
        for (size_t f = 0; f < samples.size() / width; ++f)
            for (size_t j = 0; j < width; ++j) {
                const zk_u32 want = expected(list[j].first, list[j].second, first_index + zk_u32(f), compatibility);
                if (samples[f * width + j] != want)
                    return ::testing::AssertionFailure() << "frame " << f << " column " << j << ": "
                                                         << samples[f * width + j] << ", expected " << want;
            }
        return ::testing::AssertionSuccess() << samples.size() / width << " frames";
    }

    // Waits until done holds; false after 20 s.
    static bool eventually(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return true;
    }

    // Runs the manual card clock a lot of scans at a time, each lot only once
    // the driver has emptied the FIFO of the one before: it never fills,
    // however late the driver's thread runs. A lot fills a quarter of the
    // FIFO at four bytes an entry.
    std::vector<zk_u32> collect_paced(unsigned int handle, double frequency, size_t width, size_t samples) {
        const double lot = std::max(1.0, std::floor(model("fifo_depth") / 4 / (4 * double(width))));
        std::vector<zk_u32> taken;
        while (taken.size() < samples) {
            set_model("advance_us", lot * 1e6 / frequency);
            if (!take_until(handle, taken, [&] { return model("fifo_bytes") == 0; }, "the driver to empty the FIFO") ||
                HasFailure())
                break;
        }
        return taken;
    }

    // Everything a run delivers until it fails; result: the failing code.
    static std::vector<zk_u32> until_failure(unsigned int handle, int* result) {
        return drain_buffer(handle, std::numeric_limits<size_t>::max(), std::chrono::seconds(30), 65536, false,
                            result);
    }

    // A run that a gap in the card's FIFO ended: the frames of list {768}
    // are the scans 1, 2, ... up to the last whole scan the driver took from
    // the card, none decoded from behind the gap; the loss reported, at the
    // buffer and at the stop, as the card counts it. Exactly the scans before
    // the first one lost arrive, but the last `distrusted` of them: bytes
    // the driver read while the overflow may have overtaken it, which a FIFO
    // that takes bytes again could have followed with bytes from behind the gap.
    ::testing::AssertionResult ended_at_the_gap(unsigned int handle, const std::vector<zk_u32>& frames, int result,
                                                double distrusted = 0) const {
        const double first_lost = model("first_lost_scan");
        const double whole_scans_taken = std::floor(model("fifo_taken") / 4);
        const int stop = Zk_Stop_Acquisition(handle);
        if (stop != code_of("Zk_Stop_Acquisition", 104))
            return ::testing::AssertionFailure() << "Zk_Stop_Acquisition: " << stop;
        if (result != code_of("Zk_Get_Buffer_Data", 104))
            return ::testing::AssertionFailure() << "Zk_Get_Buffer_Data: " << result;
        if (!(model("lost_bytes") > 0) || first_lost < 1)
            return ::testing::AssertionFailure() << "the card lost nothing: first lost scan " << first_lost;
        if (const auto order = frames_in_order(frames, {{channel_code::timer, 0}}); !order) return order;
        // The first scan of a run is never handed out.
        if (double(frames.size()) != whole_scans_taken - 1)
            return ::testing::AssertionFailure() << frames.size() << " frames of " << whole_scans_taken
                                                 << " whole scans taken";
        if (double(frames.size()) != first_lost - 1 - distrusted)
            return ::testing::AssertionFailure() << frames.size() << " frames, the first lost scan " << first_lost;
        return ::testing::AssertionSuccess() << frames.size() << " frames";
    }

    ::testing::AssertionResult nothing_lost() const {
        for (const char* count : {"lost_bytes", "dropped_triggers", "underflows", "partial_commits"})
            if (model(count) != 0) return ::testing::AssertionFailure() << count << " " << model(count);
        return ::testing::AssertionSuccess();
    }
};

// On the card's clock in the test's hands: a loaded machine never makes the
// FIFO overflow.
TEST_F(Mrv4267cStreams, every_frame_of_every_list) {
    struct Row {
        const char* name;
        Entries list;
        double frequency;
        size_t frames;
        bool compatibility;
    };
    Entries all_inputs;
    for (zk_u32 i = 0; i < 32; ++i) all_inputs.push_back({i, (i % 6) | (i % 3 == 0 ? 0x80 : 0)});
    all_inputs.push_back({counter_code(0), 77});
    const Row rows[] = {
        {"the list of the card's manual at its fastest",
         {{0, 0}, {8, 0x85}, {counter_code(1), 1000}, {port_code(0), 0}, {channel_code::timer, 0}}, 1e6, 20000, false},
        {"every input over every range, some with extra settling", all_inputs, 1e6, 2000, false},
        {"counter 1 twice, both ports", {{counter_code(1), 5}, {port_code(1), 0}, {counter_code(1), 5}, {port_code(0), 0}},
         2000, 400, false},
        {"compatibility mode", {{0, 0}, {8, 0x85}, {counter_code(1), 1000}, {channel_code::timer, 0}}, 5000, 1000,
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const unsigned int handle =
            open_streaming(id_4267cs, "manual_clock: 1", {{compatibility_mode, row.compatibility ? 1 : 0}});
        list(handle, row.list);
        const double frequency = timing(handle, row.frequency);
        ASSERT_EQ(Zk_Start_Acquisition(handle, 2), 0);
        const std::vector<zk_u32> samples =
            collect_paced(handle, frequency, row.list.size(), row.frames * row.list.size());
        EXPECT_TRUE(frames_in_order(samples, row.list, 1, row.compatibility));
        EXPECT_EQ(Zk_Stop_Acquisition(handle), 0);
        EXPECT_EQ(model("mode"), 0); // stopped
        EXPECT_TRUE(nothing_lost());
    }
}

// The mode the card was programmed in holds for the whole run.
TEST_F(Mrv4267cStreams, compatibility_switched_mid_stream_waits_for_the_next_start) {
    const unsigned int handle = open_streaming();
    const Entries entries = {{3, 1}, {counter_code(1), 0}, {channel_code::timer, 0}};
    list(handle, entries);
    timing(handle, 2000);
    ASSERT_EQ(Zk_Start_Acquisition(handle, 2), 0);
    std::vector<zk_u32> samples = collect(handle, 100 * 3);
    ASSERT_EQ(set_parameter(handle, compatibility_mode, 1), 0);
    const std::vector<zk_u32> more = collect(handle, 100 * 3);
    samples.insert(samples.end(), more.begin(), more.end());
    EXPECT_TRUE(frames_in_order(samples, entries));
    EXPECT_EQ(Zk_Stop_Acquisition(handle), 0);
    list(handle, entries);
    ASSERT_EQ(Zk_Start_Acquisition(handle, 1), 0);
    EXPECT_EQ(card_list()[1], 0x1F1u);
    EXPECT_EQ(Zk_Stop_Acquisition(handle), 0);
}

TEST_F(Mrv4267cStreams, restarts_triggers_and_data_requests) {
    const unsigned int handle = open_streaming(id_4267ce, "manual_clock: 1");
    const Entries entries = {{channel_code::timer, 0}, {1, 2}};
    // Mode 3 scans per trigger: ten give nine frames (the first is dropped).
    list(handle, entries);
    ASSERT_EQ(Zk_Start_Acquisition(handle, 3), 0);
    for (int i = 0; i < 10; ++i) {
        set_model("trigger", 1);
        set_model("advance_us", 100);
    }
    EXPECT_TRUE(frames_in_order(collect(handle, 9 * 2), entries));
    EXPECT_EQ(model("dropped_triggers"), 0);
    EXPECT_EQ(Zk_Stop_Acquisition(handle), 0);
    EXPECT_EQ(model("mode"), 0);
}

TEST_F(Mrv4267cStreams, a_data_request_and_a_restart) {
    const unsigned int handle = open_streaming();
    const Entries entries = {{0, 0}, {counter_code(0), 9}, {channel_code::timer, 0}};
    list(handle, entries);
    timing(handle, 10000);
    BlockRecorder recorder(3);
    ASSERT_EQ(Zk_Start_Acquisition(handle, 2), 0);
    ASSERT_EQ(Zk_Start_Buffer_Data_Request(handle, BlockRecorder::callback, 3 * 3000, 3 * 500, &recorder), 0);
    EXPECT_TRUE(recorder.wait_for_blocks(6));
    EXPECT_EQ(Zk_Stop_Acquisition(handle), 0);
    EXPECT_TRUE(frames_in_order(recorder.samples(), entries));
    // A restart begins at scan 1 again, its counter from the preset again.
    list(handle, entries);
    timing(handle, 10000);
    ASSERT_EQ(Zk_Start_Acquisition(handle, 2), 0);
    EXPECT_TRUE(frames_in_order(collect(handle, 3 * 500), entries));
    EXPECT_EQ(Zk_Stop_Acquisition(handle), 0);
    EXPECT_TRUE(nothing_lost());
}

// A stop from the device's own callback is refused and changes nothing: the
// card scans on, blocks keep coming, and a stop from outside ends the run.
TEST_F(Mrv4267cStreams, a_stop_refused_in_its_own_callback_changes_nothing) {
    const unsigned int handle = open_streaming();
    const Entries entries = {{channel_code::timer, 0}};
    list(handle, entries);
    timing(handle, 10000);
    BlockRecorder recorder(1);
    std::atomic<int> refused{-1};
    recorder.on_block = [&](zk_u32) {
        int expected = -1;
        refused.compare_exchange_strong(expected, Zk_Stop_Acquisition(handle));
    };
    ASSERT_EQ(Zk_Start_Acquisition(handle, 2), 0);
    ASSERT_EQ(Zk_Start_Buffer_Data_Request(handle, BlockRecorder::callback, -1, 500, &recorder), 0);
    EXPECT_TRUE(recorder.wait_for_blocks(5));
    EXPECT_EQ(refused.load(), code_of("Zk_Stop_Acquisition", 100));
    EXPECT_EQ(model("mode"), 2); // still scanning
    EXPECT_EQ(Zk_Stop_Acquisition(handle), 0);
    EXPECT_EQ(model("mode"), 0);
    EXPECT_TRUE(frames_in_order(recorder.samples(), entries));
    EXPECT_TRUE(nothing_lost());
}

// Mode 1: one scan per call, in list order, as the start programmed it.
TEST_F(Mrv4267cStreams, single_scans) {
    const unsigned int handle = open_streaming(id_4267cl);
    const Entries entries = {{0, 0}, {counter_code(0), 0}, {port_code(1), 0}, {channel_code::timer, 0}};
    zk_u32 values[4] = {};
    EXPECT_EQ(Zk_Get_SingleAcquisition(handle, values, 4), 0); // idle, no list: nothing
    list(handle, entries);
    EXPECT_EQ(Zk_Get_SingleAcquisition(handle, values, 4), code_of("Zk_Get_SingleAcquisition", 101));
    ASSERT_EQ(Zk_Start_Acquisition(handle, 1), 0);
    for (zk_u32 scan = 0; scan < 3; ++scan) {
        EXPECT_EQ(Zk_Get_SingleAcquisition(handle, values, 4), 0);
        for (int j = 0; j < 4; ++j)
            EXPECT_EQ(values[j], expected(entries[j].first, entries[j].second, scan, false)) << "scan " << scan;
    }
    // Fewer values than entries: the next scan still starts at its beginning.
    zk_u32 two[2] = {};
    EXPECT_EQ(Zk_Get_SingleAcquisition(handle, two, 2), 0);
    EXPECT_EQ(Zk_Get_SingleAcquisition(handle, values, 4), 0);
    EXPECT_EQ(values[3], 4u);
    set_model("single_never_ends", 1);
    EXPECT_EQ(Zk_Get_SingleAcquisition(handle, values, 4), code_of("Zk_Get_SingleAcquisition", 153));
    set_model("single_never_ends", 0);
    EXPECT_EQ(Zk_Stop_Acquisition(handle), 0);
    EXPECT_EQ(Zk_Get_SingleAcquisition(handle, values, 4), 0); // the list went with the stop

    list(handle, entries);
    timing(handle, 1000);
    ASSERT_EQ(Zk_Start_Acquisition(handle, 2), 0);
    EXPECT_EQ(Zk_Get_SingleAcquisition(handle, values, 4), code_of("Zk_Get_SingleAcquisition", 100));
    EXPECT_EQ(Zk_Stop_Acquisition(handle), 0);
}

TEST_F(Mrv4267cStreams, the_cards_failures_are_reported) {
    // On a card clock the test moves, so the overflow comes between two of
    // the driver's drains however late its thread runs.
    const unsigned int handle = open_streaming(id_4267cs, "manual_clock: 1");
    const Entries entries = {{channel_code::timer, 0}};

    // A start the engine refuses leaves the card stopped and the device idle.
    set_model("refuse_start", 1);
    list(handle, entries);
    timing(handle, 1000);
    EXPECT_EQ(Zk_Start_Acquisition(handle, 2), code_of("Zk_Start_Acquisition", 151));
    EXPECT_EQ(model("mode"), 0);
    int count = 0;
    EXPECT_EQ(Zk_Get_Buffer_Status(handle, &count), code_of("Zk_Get_Buffer_Status", 101));
    set_model("refuse_start", 0);
    list(handle, entries);
    timing(handle, 1000);
    ASSERT_EQ(Zk_Start_Acquisition(handle, 2), 0);
    set_model("advance_us", 5500); // scans 0 to 4
    ASSERT_TRUE(eventually([&] { return model("fifo_taken") == 4 * 5; }));

    // An overflow once the driver looks again: every frame before it, then 104.
    clear_log();
    ASSERT_TRUE(eventually([&] { return !writes_to(416).empty(); }));
    set_model("overflow_now", 1);
    set_model("advance_us", 10000);
    int result = 0;
    const std::vector<zk_u32> frames = until_failure(handle, &result);
    EXPECT_TRUE(ended_at_the_gap(handle, frames, result));
    EXPECT_EQ(model("mode"), 0);
}

// A gap in the card's FIFO ends the run after every scan read from before it,
// on a card clock the test moves: whether the card takes bytes again once it
// has room or not, nothing from behind the gap is decoded.
TEST_F(Mrv4267cStreams, a_gap_ends_the_run_after_every_scan_before_it) {
    struct Row {
        const char* name;
        int fifo_depth;
        double frequency;
        // Makes the gap once the run's first scans were taken.
        std::function<void()> gap;
    };
    const Row rows[] = {
        {"the overflow bit raised between two drains", 32768, 1000,
         [this] {
             // Below the decoding threshold: scans 0 to 49 wait in the driver's ring.
             set_model("advance_us", 45000);
             ASSERT_TRUE(eventually([&] { return model("fifo_taken") == 4 * 50; }));
             clear_log();
             ASSERT_TRUE(eventually([&] { return !writes_to(416).empty(); }));
             set_model("overflow_now", 1);
             set_model("advance_us", 10000);
         }},
        {"a full FIFO, more than the driver's ring holds", 65535, 100000,
         [this] { set_model("advance_us", 400000); }},
        {"a full FIFO, more than the driver's ring holds, filled while its level is latched", 65535, 100000,
         [this] {
             set_model("stall_offset", 416);
             set_model("stall_ms", 60000);
             set_model("stall_count", 1);
             ASSERT_TRUE(eventually([&] { return model("stall_count") == 0; }));
             set_model("advance_us", 400000);
             set_model("stall_release", 1);
         }},
        {"a FIFO that fills while its level is latched", 64, 1000,
         [this] {
             // The latch's write and its low byte's read wait; a third wait
             // catches a driver that latches again after the gap.
             set_model("stall_offset", 416);
             set_model("stall_ms", 1000);
             set_model("stall_count", 3);
             ASSERT_TRUE(eventually([&] { return model("stall_count") == 2; }));
             set_model("advance_us", 100000);
             ASSERT_TRUE(eventually([&] { return model("fifo_taken") == 4 * 5 + 64; }));
             // Room again: a card that resumes puts scans behind the gap.
             set_model("advance_us", 10000);
         }},
    };
    for (const Row& row : rows)
        for (const bool resumes : {false, true}) {
            SCOPED_TRACE(std::string(row.name) + (resumes ? ", the FIFO resumes" : ", the FIFO stays shut"));
            const unsigned int handle =
                open_streaming(id_4267cl, "manual_clock: 1, fifo_depth: " + std::to_string(row.fifo_depth));
            set_model("fifo_resumes", resumes ? 1 : 0);
            list(handle, {{channel_code::timer, 0}});
            timing(handle, row.frequency);
            ASSERT_EQ(Zk_Start_Acquisition(handle, 2), 0);
            set_model("advance_us", 5.5e6 / row.frequency); // scans 0 to 4
            ASSERT_TRUE(eventually([&] { return model("fifo_taken") == 4 * 5; }));
            // The driver has looked at the overflow bit since: it latches again.
            clear_log();
            ASSERT_TRUE(eventually([&] { return !writes_to(416).empty(); }));
            row.gap();
            int result = 0;
            const std::vector<zk_u32> frames = until_failure(handle, &result);
            EXPECT_TRUE(ended_at_the_gap(handle, frames, result));
        }
}

// The driver held up where it looks (at the overflow bit, at the fill
// level, inside a drain) until the card, on a clock the test moves, has
// filled its FIFO past the brim: every scan from before the gap arrives, none from
// behind it, but those of the drain the hold met (ten scans): the overflow
// may have come before its reads.
TEST_F(Mrv4267cStreams, a_stalled_driver_loses_nothing_unreported) {
    struct Row {
        const char* name;
        zk_u32 device_id;
        int fifo_depth;
        double frequency;
        int stall_offset;
        double distrusted; // scans
    };
    const Row rows[] = {
        {"at the overflow bit", id_4267cl, 65535, 100000, 448, 0},
        {"at the fill level", id_4267ce, 1024, 5000, 416, 0},
        {"inside a drain", id_4267ce, 1024, 5000, 428, 10},
    };
    for (const Row& row : rows)
        for (const bool resumes : {false, true}) {
            SCOPED_TRACE(std::string(row.name) + (resumes ? ", the FIFO resumes" : ", the FIFO stays shut"));
            const unsigned int handle = open_streaming(
                row.device_id, "manual_clock: 1, fifo_depth: " + std::to_string(row.fifo_depth));
            set_model("fifo_resumes", resumes ? 1 : 0);
            list(handle, {{channel_code::timer, 0}});
            timing(handle, row.frequency);
            ASSERT_EQ(Zk_Start_Acquisition(handle, 2), 0);
            set_model("advance_us", 50.5e6 / row.frequency); // scans 0 to 49
            ASSERT_TRUE(eventually([&] { return model("fifo_taken") == 4 * 50; }));
            set_model("stall_offset", row.stall_offset);
            set_model("stall_ms", 60000);
            set_model("stall_count", 1);
            // A drain waits only once there is something to drain.
            if (row.stall_offset == 428) set_model("advance_us", 10e6 / row.frequency); // scans 50 to 59
            ASSERT_TRUE(eventually([&] { return model("stall_count") == 0; }));
            // More scans than the FIFO holds while the driver waits.
            set_model("advance_us", (row.fifo_depth / 4.0 + 100) * 1e6 / row.frequency);
            set_model("stall_release", 1);
            int result = 0;
            const std::vector<zk_u32> frames = until_failure(handle, &result);
            EXPECT_TRUE(ended_at_the_gap(handle, frames, result, row.distrusted));
        }
}

// Held up briefly, the FIFO outlasts the pause: nothing lost.
TEST_F(Mrv4267cStreams, a_brief_stall_loses_nothing) {
    const unsigned int handle = open_streaming(id_4267cl);
    const Entries entries = {{channel_code::timer, 0}};
    list(handle, entries);
    timing(handle, 1000);
    ASSERT_EQ(Zk_Start_Acquisition(handle, 2), 0);
    std::vector<zk_u32> all = collect(handle, 50);
    set_model("stall_offset", 416);
    set_model("stall_ms", 100);
    set_model("stall_count", 1);
    const std::vector<zk_u32> after = collect(handle, 2000);
    all.insert(all.end(), after.begin(), after.end());
    EXPECT_TRUE(frames_in_order(all, entries));
    EXPECT_TRUE(nothing_lost());
    EXPECT_EQ(Zk_Stop_Acquisition(handle), 0);
}

// Another application asks for the card's state while it streams: occupied,
// and its process never touches the card.
TEST_F(Mrv4267cStreams, another_process_sees_the_card_occupied_without_touching_it) {
    install({{id_4267cs, "a", "signal: self-describing, fifo_depth: 65535"}}, true);
    const unsigned int handle = open("a");
    const Entries entries = {{4, 1}, {channel_code::timer, 0}};
    list(handle, entries);
    timing(handle, 5000);
    ASSERT_EQ(Zk_Start_Acquisition(handle, 2), 0);
    std::vector<zk_u32> samples = collect(handle, 2 * 500);

    ChildProcess peer(ZK_CARD_PEER, {"a", card()});
    const auto answer = peer.read_line();
    ASSERT_TRUE(answer.has_value());
    std::istringstream fields(*answer);
    int result = -1;
    double state = -1;
    unsigned accesses = 1;
    fields >> result >> state >> accesses;
    EXPECT_EQ(result, 0) << *answer;
    EXPECT_EQ(state, 2.0) << *answer;
    EXPECT_EQ(accesses, 0u) << *answer;
    EXPECT_EQ(peer.wait(), 0);

    const std::vector<zk_u32> more = collect(handle, 2 * 2000);
    samples.insert(samples.end(), more.begin(), more.end());
    EXPECT_TRUE(frames_in_order(samples, entries));
    EXPECT_EQ(Zk_Stop_Acquisition(handle), 0);
    EXPECT_TRUE(nothing_lost());
}

} // namespace
