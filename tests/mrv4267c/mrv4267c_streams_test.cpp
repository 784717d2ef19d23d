// MRV-4267C acquisition through the exports, self-describing: frames decoded
// from the card's FIFO in list order, starts and stops, single scans in mode
// 1, and the card's own failures reported.
#include <functional>
#include <sstream>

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

    ::testing::AssertionResult nothing_lost() const {
        for (const char* count : {"lost_bytes", "dropped_triggers", "underflows", "partial_commits"})
            if (model(count) != 0) return ::testing::AssertionFailure() << count << " " << model(count);
        return ::testing::AssertionSuccess();
    }
};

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
         {{0, 0}, {8, 0x85}, {counter_code(1), 1000}, {port_code(0), 0}, {value_code, 0}}, 1e6, 20000, false},
        {"every input over every range, some with extra settling", all_inputs, 1e6, 2000, false},
        {"counter 1 twice, both ports", {{counter_code(1), 5}, {port_code(1), 0}, {counter_code(1), 5}, {port_code(0), 0}},
         2000, 400, false},
        {"compatibility mode", {{0, 0}, {8, 0x85}, {counter_code(1), 1000}, {value_code, 0}}, 5000, 1000, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const unsigned int handle = open_streaming(id_4267cs, "", {{compatibility_mode, row.compatibility ? 1 : 0}});
        list(handle, row.list);
        timing(handle, row.frequency);
        ASSERT_EQ(Zk_Start_Acquisition(handle, 2), 0);
        const std::vector<zk_u32> samples = collect(handle, row.frames * row.list.size());
        EXPECT_TRUE(frames_in_order(samples, row.list, 1, row.compatibility));
        EXPECT_EQ(Zk_Stop_Acquisition(handle), 0);
        EXPECT_EQ(model("mode"), 0); // stopped
        EXPECT_TRUE(nothing_lost());
    }
}

// The mode the card was programmed in holds for the whole run.
TEST_F(Mrv4267cStreams, compatibility_switched_mid_stream_waits_for_the_next_start) {
    const unsigned int handle = open_streaming();
    const Entries entries = {{3, 1}, {counter_code(1), 0}, {value_code, 0}};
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
    const Entries entries = {{value_code, 0}, {1, 2}};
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
    const Entries entries = {{0, 0}, {counter_code(0), 9}, {value_code, 0}};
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

// Mode 1: one scan per call, in list order, as the start programmed it.
TEST_F(Mrv4267cStreams, single_scans) {
    const unsigned int handle = open_streaming(id_4267cl);
    const Entries entries = {{0, 0}, {counter_code(0), 0}, {port_code(1), 0}, {value_code, 0}};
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
    const unsigned int handle = open_streaming();
    const Entries entries = {{2, 0}, {value_code, 0}};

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
    const std::vector<zk_u32> before = collect(handle, 2 * 200);
    EXPECT_TRUE(frames_in_order(before, entries));

    // An overflow: the frames before it, then 104.
    set_model("overflow_now", 1);
    int result = 0;
    const std::vector<zk_u32> samples = drain_buffer(handle, 2 * 100000, std::chrono::seconds(10), 4096, false, &result);
    EXPECT_EQ(result, code_of("Zk_Get_Buffer_Data", 104));
    EXPECT_TRUE(frames_in_order(samples, entries, 1 + zk_u32(before.size() / 2)));
    EXPECT_EQ(Zk_Stop_Acquisition(handle), code_of("Zk_Stop_Acquisition", 104));
    EXPECT_EQ(model("mode"), 0);
}

// The fastest fill: 128 four-byte entries at their clamped maximum, more
// than the driver's ring holds per tenth of a second (the card's clock at a
// tenth, so that its FIFO outlasts a pause of the test machine; slower
// still under a sanitizer).
TEST_F(Mrv4267cStreams, the_longest_list_at_its_fastest) {
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    const char* clock = "clock_scale: 0.01"; // every register read costs several times more
#else
    const char* clock = "clock_scale: 0.1";
#endif
    const unsigned int handle = open_streaming(id_4267cs, clock);
    const Entries entries(128, {value_code, 0});
    list(handle, entries);
    EXPECT_EQ(timing(handle, 1e6), 7812.5);
    BlockRecorder recorder(128);
    ASSERT_EQ(Zk_Start_Acquisition(handle, 2), 0);
    ASSERT_EQ(Zk_Start_Buffer_Data_Request(handle, BlockRecorder::callback, 128 * 750, 128 * 250, &recorder), 0);
    EXPECT_TRUE(recorder.wait_for_blocks(3, std::chrono::seconds(100)));
    EXPECT_EQ(Zk_Stop_Acquisition(handle), 0);
    EXPECT_TRUE(frames_in_order(recorder.samples(), entries));
    EXPECT_TRUE(nothing_lost());
}

// A body held up longer than the FIFO lasts: the scans before the first lost
// one, then 104. Held up briefly: nothing lost.
TEST_F(Mrv4267cStreams, a_stalled_drain) {
    struct Row {
        const char* name;
        int fifo_depth;
        double stall_ms;
        bool lost;
    };
    const Row rows[] = {{"longer than the FIFO lasts", 400, 1500, true}, {"briefly", 65535, 100, false}};
    const Entries entries = {{value_code, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const unsigned int handle = open_streaming(id_4267cl, "fifo_depth: " + std::to_string(row.fifo_depth));
        list(handle, entries);
        timing(handle, 1000);
        ASSERT_EQ(Zk_Start_Acquisition(handle, 2), 0);
        const std::vector<zk_u32> before = collect(handle, 50);
        set_model("stall_offset", 416);
        set_model("stall_ms", row.stall_ms);
        set_model("stall_count", 1);
        int result = 0;
        const std::vector<zk_u32> after =
            drain_buffer(handle, row.lost ? 100000 : 2000, std::chrono::seconds(row.lost ? 5 : 20), 4096, false, &result);
        std::vector<zk_u32> all = before;
        all.insert(all.end(), after.begin(), after.end());
        EXPECT_TRUE(frames_in_order(all, entries));
        if (row.lost) {
            EXPECT_EQ(result, code_of("Zk_Get_Buffer_Data", 104));
            EXPECT_GT(model("lost_bytes"), 0);
            EXPECT_LT(all.size(), model("first_lost_scan")); // every frame from before the gap
            EXPECT_EQ(Zk_Stop_Acquisition(handle), code_of("Zk_Stop_Acquisition", 104));
        } else {
            EXPECT_EQ(result, 0);
            EXPECT_TRUE(nothing_lost());
            EXPECT_EQ(Zk_Stop_Acquisition(handle), 0);
        }
    }
}

// Another application asks for the card's state while it streams: occupied,
// and its process never touches the card.
TEST_F(Mrv4267cStreams, another_process_sees_the_card_occupied_without_touching_it) {
    install({{id_4267cs, "a", "signal: self-describing, fifo_depth: 65535"}}, true);
    const unsigned int handle = open("a");
    const Entries entries = {{4, 1}, {value_code, 0}};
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
