// WENO-9322 acquisition through the exports: what a start programs, frames in
// the list's order, the hardware-only mode's drain, and how runs end.
#include <atomic>
#include <mutex>
#include <thread>

#include "weno9_fixture.h"
#include "../support/wait_until.h"
#include "zorek_outside/ftd2xx.h"

namespace {

using namespace std::chrono_literals;
using Weno9Streaming = Weno9Test;

// Input 3 at range 0, input 0 at range 2, input 1 at range 1. The list is out of input order, so
// frames that followed input numbers instead of the list would fail the checks.
const std::vector<std::pair<zk_u32, zk_u32>> in3_in0_in1 = {{3, 0}, {0, 2}, {1, 1}};

// The a field of each delivered event is used as the size of one read on the data interface. The
// later test checks each size against whole blocks.
std::vector<uint32_t> delivered_sizes(const std::vector<ZkSimInterfaceEvent>& log) {
    std::vector<uint32_t> sizes;
    for (const ZkSimInterfaceEvent& event : log)
        if (event.kind == ZK_SIM_EVENT_DELIVERED) sizes.push_back(event.a);
    return sizes;
}

TEST_F(Weno9Streaming, a_start_programs_ranges_mask_and_divider_and_a_stop_reopens_the_data_interface) {
    use_module();
    const unsigned int handle = open_module();
    configure(handle, {{2, 1}, {0, 3}});
    EXPECT_EQ(timing(handle, 300000), 400000.0);
    clear_logs();
    ASSERT_EQ(Zk_Start_Acquisition(handle, 2), 0);
    ASSERT_EQ(Zk_Stop_Acquisition(handle), 0);
    // Each list entry's range goes to register 16 plus its input: {2,1} becomes {18,1}. Register
    // 24 gets the input mask, 0b101 = 5 for inputs 0 and 2. Register 32 gets 800000 / 400000 − 1 =
    // 1. Then 40 is set to 1 at the start and back to 0 at the stop.
    EXPECT_EQ(register_writes(), (std::vector<RegisterWrite>{{18, 1}, {16, 3}, {24, 5}, {32, 1}, {40, 1}, {40, 0}}));
    std::vector<uint32_t> data_events;
    for (const ZkSimInterfaceEvent& event : events(data_serial))
        if (event.kind != ZK_SIM_EVENT_DELIVERED) data_events.push_back(event.kind);
    // After clear_logs, the only non-delivered events on the data interface are the stop's close
    // and reopen.
    EXPECT_EQ(data_events, (std::vector<uint32_t>{ZK_SIM_EVENT_CLOSE, ZK_SIM_EVENT_OPEN}));
    EXPECT_EQ(model("streaming"), 0);
}

TEST_F(Weno9Streaming, rates_come_back_as_the_divider_runs_them) {
    use_module();
    const unsigned int handle = open_module();
    configure(handle, {{0, 0}});
    struct Row {
        double frequency, period, expected;
    };
    // The divider is 800000 over the rate, taken down to a whole number and held between 1 and
    // 256. For 300000 Hz, 2.67 becomes 2, giving 400000 Hz. For 1e6 Hz, 0.8 becomes 1. For 1000
    // Hz, 800 becomes 256, giving 3125 Hz. A zero frequency falls back to the period: 800000 ×
    // 1.625e-5 = 13.
    for (const Row& row : std::vector<Row>{{300000, 0, 400000},
                                           {250000, 0, 800000.0 / 3},
                                           {1e6, 0, 800000},
                                           {1000, 0, 3125},
                                           {800000.0 / 97, 0, 800000.0 / 97},
                                           {0, 1.625e-5, 800000.0 / 13}}) {
        double frequency = row.frequency, period = row.period;
        ASSERT_EQ(Zk_Config_Timing_Acquisition(handle, &frequency, &period), 0);
        EXPECT_DOUBLE_EQ(frequency, row.expected) << row.frequency << " Hz, " << row.period << " s";
        // Given back again, it stays.
        double again = frequency, no_period = 0;
        ASSERT_EQ(Zk_Config_Timing_Acquisition(handle, &again, &no_period), 0);
        EXPECT_EQ(again, frequency);
    }
}

TEST_F(Weno9Streaming, frames_come_in_list_order_consecutive_from_frame_one) {
    use_module();
    const unsigned int handle = open_module();
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "first run" : "restart");
        // The list is set again on each pass before the start.
        configure(handle, in3_in0_in1, 50000);
        ASSERT_EQ(Zk_Start_Acquisition(handle, 2), 0);
        const std::vector<zk_u32> samples = drain(handle, 3 * 50000);
        ASSERT_EQ(samples.size(), 3u * 50000);
        expect_frames(samples, in3_in0_in1, 1);
        // The bits above bit 12 hold input << 2 | range, 3 << 2 | 0 = 12 = 0xC. The low bits hold
        // 1, the first frame.
        EXPECT_EQ(samples[0], 0xC001u);
        EXPECT_EQ(Zk_Stop_Acquisition(handle), 0);
        // No blocks may be dropped; otherwise the consecutive frame numbers above could not hold.
        EXPECT_EQ(model("blocks_dropped"), 0);
    }
}

// Shared between the test thread and the callback. The lock guards both vectors, and the atomics
// carry the callback's call results back to the test.
struct Collected {
    std::mutex lock;
    std::vector<zk_u32> samples;
    std::vector<zk_u32> ids;
    std::atomic<int> di_result{-1};
    std::atomic<int> stop_result{-1};
    unsigned int handle = 0;
};

// The callback hands over frames of the three-input list, so it copies frames × 3 samples.
void collect(zk_u32 id, void* user, zk_u32* samples, zk_u32 frames) {
    auto& c = *static_cast<Collected*>(user);
    // Calling back in: a reading works, a stop from here is refused.
    zk_u32 di = 0;
    c.di_result = Zk_Get_DI(c.handle, 0, &di, 1);
    // A stop made inside the callback is expected to be refused with a code ending in 100. The
    // stop at the end of the test comes from the test thread and succeeds.
    c.stop_result = Zk_Stop_Acquisition(c.handle);
    std::lock_guard lock(c.lock);
    c.ids.push_back(id);
    c.samples.insert(c.samples.end(), samples, samples + frames * 3);
}

TEST_F(Weno9Streaming, a_data_request_hands_out_the_same_frames_and_may_call_back_in) {
    use_module();
    const unsigned int handle = open_module();
    configure(handle, in3_in0_in1, 50000);
    ASSERT_EQ(Zk_Start_Acquisition(handle, 2), 0);
    Collected collected;
    collected.handle = handle;
    // The request asks for 3 × 20000 samples in all, with 3 × 1000 as its other size. The exact
    // count asserted after the stop shows that no more than the total is handed out.
    ASSERT_EQ(Zk_Start_Buffer_Data_Request(handle, collect, 3 * 20000, 3 * 1000, &collected), 0);
    wait_until(
        [&] {
            std::lock_guard lock(collected.lock);
            return collected.samples.size() >= 3u * 20000;
        },
        "the requested samples");
    EXPECT_EQ(Zk_Stop_Acquisition(handle), 0);
    std::lock_guard lock(collected.lock);
    ASSERT_EQ(collected.samples.size(), 3u * 20000);
    expect_frames(collected.samples, in3_in0_in1, 1);
    // The id passed to the callback is expected to equal the acquisition's handle.
    EXPECT_EQ(collected.ids.front(), handle);
    EXPECT_EQ(collected.di_result.load(), 0);
    EXPECT_EQ(collected.stop_result.load() % 1000, 100);
}

// The queue stays near empty: reads take whole blocks, at most about 10 ms
// (at the top rate in the loss tests, on the module's clock).
TEST_F(Weno9Streaming, reads_take_whole_blocks_of_at_most_a_hundredth_of_a_second) {
    use_module();
    const unsigned int handle = open_module();
    struct Row {
        std::vector<std::pair<zk_u32, zk_u32>> list;
        double frequency;
        uint32_t largest_read;
    };
    // Each read must be a multiple of 1040. With two inputs at 100000 Hz a read may be up to three
    // of these; with three inputs at 3125 Hz it may be only one.
    for (const Row& row : std::vector<Row>{{{{0, 0}, {1, 0}}, 100000, 3 * 1040},
                                           {{{0, 0}, {1, 0}, {2, 0}}, 3125, 1040}}) {
        SCOPED_TRACE(row.frequency);
        configure(handle, row.list, row.frequency);
        clear_logs();
        ASSERT_EQ(Zk_Start_Acquisition(handle, 2), 0);
        const std::vector<zk_u32> samples = drain(handle, 6 * 1040);
        expect_frames(samples, row.list, 1);
        ASSERT_EQ(Zk_Stop_Acquisition(handle), 0);
        const std::vector<uint32_t> sizes = delivered_sizes(events(data_serial));
        ASSERT_FALSE(sizes.empty());
        for (const uint32_t size : sizes) {
            EXPECT_EQ(size % 1040, 0u);
            EXPECT_LE(size, row.largest_read);
        }
    }
}

TEST_F(Weno9Streaming, the_hardware_only_mode_drains_the_stream_while_the_module_is_used) {
    use_module();
    const unsigned int handle = open_module();
    configure(handle, {{1, 2}, {3, 0}});
    clear_logs();
    ASSERT_EQ(Zk_Start_Acquisition(handle, 1), 0);
    EXPECT_EQ(model("streaming"), 1);
    set_model("di", 9);
    // Blocks come every 82 ms at 3125 frames/s; wait for a few to be drained.
    wait_until(
        [&] {
            zk_u32 di = 0;
            EXPECT_EQ(Zk_Get_DI(handle, 0, &di, 1), 0);
            EXPECT_EQ(di, 9u);
            zk_u32 values[2] = {};
            EXPECT_EQ(Zk_Get_SingleAcquisition(handle, values, 2), 0);
            EXPECT_EQ(values[0] >> 12, 1u << 2 | 2u);
            // Stopping on the first failure keeps a failing check from repeating until wait_until
            // times out.
            return ::testing::Test::HasFailure() || model("blocks_delivered") >= 4;
        },
        "four blocks delivered");
    ASSERT_FALSE(::testing::Test::HasFailure());
    EXPECT_GE(model("blocks_delivered"), 4);
    EXPECT_EQ(model("blocks_dropped"), 0);
    int count = 0;
    EXPECT_EQ(Zk_Get_Buffer_Status(handle, &count), 0) << "no buffer in mode 1";
    EXPECT_EQ(Zk_Stop_Acquisition(handle), 0);
    EXPECT_EQ(model("streaming"), 0);
    const std::vector<RegisterWrite> writes = register_writes();
    ASSERT_GE(writes.size(), 5u);
    EXPECT_EQ(std::vector<RegisterWrite>(writes.begin(), writes.begin() + 5),
              (std::vector<RegisterWrite>{{17, 2}, {19, 0}, {24, 10}, {32, 255}, {40, 1}}));
    EXPECT_EQ(writes.back(), RegisterWrite(40, 0));
}

TEST_F(Weno9Streaming, a_hardware_only_start_that_fails_leaves_nothing_running) {
    use_module();
    const unsigned int handle = open_module();
    configure(handle, {{0, 0}});
    // The start's three set-up writes take 18 reply bytes, one read each; the
    // stream's start goes out and takes effect, but reading its reply fails.
    ASSERT_EQ(zk_sim_fail("FT_Read", control_serial.c_str(), 19, FT_IO_ERROR), ZK_SIM_OK) << zk_sim_refusal();
    // The start reports the failed reply read as 34902. It then stops the stream it had started,
    // so the last two writes are 40 set to 1 and then back to 0.
    EXPECT_EQ(Zk_Start_Acquisition(handle, 1), 34902);
    EXPECT_EQ(model("streaming"), 0) << "stopped again";
    const std::vector<RegisterWrite> writes = register_writes();
    ASSERT_GE(writes.size(), 2u);
    EXPECT_EQ(std::vector<RegisterWrite>(writes.end() - 2, writes.end()),
              (std::vector<RegisterWrite>{{40, 1}, {40, 0}}));
    // After the failed start the acquisition counts as idle, so a stop is refused.
    EXPECT_EQ(Zk_Stop_Acquisition(handle), 37101) << "idle";

    configure(handle, {{0, 0}});
    // The same handle starts again normally after the failed start.
    ASSERT_EQ(Zk_Start_Acquisition(handle, 1), 0);
    EXPECT_EQ(model("streaming"), 1);
    EXPECT_EQ(Zk_Stop_Acquisition(handle), 0);
}

// [in0] at 3125 Hz reads one block at a time into rings of 513 samples.
TEST_F(Weno9Streaming, a_corrupt_block_hands_out_the_whole_rings_before_it_then_112) {
    use_module();
    const unsigned int handle = open_module();
    set_model("corrupt_block", 4);
    configure(handle, {{0, 0}}, 3125);
    ASSERT_EQ(Zk_Start_Acquisition(handle, 2), 0);
    int result = 0;
    // The buffer is read until it reports an error, which lands in result.
    const std::vector<zk_u32> samples = drain_buffer(handle, 100000, 10s, 1 << 16, false, &result);
    EXPECT_EQ(result, 9112);
    ASSERT_EQ(samples.size(), 3u * 513 - 1) << "blocks 0-3 fill three rings; the first frame is dropped";
    expect_frames(samples, {{0, 0}}, 1);
    // The stop reports the run's error with the same last three digits, 112.
    EXPECT_EQ(Zk_Stop_Acquisition(handle), 37112);

    // A new run on the same handle is unaffected by the corrupt block.
    configure(handle, {{0, 0}}, 3125);
    ASSERT_EQ(Zk_Start_Acquisition(handle, 2), 0);
    const std::vector<zk_u32> again = drain(handle, 600);
    expect_frames(again, {{0, 0}}, 1);
    EXPECT_EQ(Zk_Stop_Acquisition(handle), 0);
}

// Whether the module dropped anything meanwhile is unknown: the run cannot go on.
TEST_F(Weno9Streaming, a_stream_that_stalls_past_the_read_time_out_ends_with_104) {
    use_module();
    const unsigned int handle = open_module();
    configure(handle, {{0, 0}}, 3125);
    ASSERT_EQ(Zk_Start_Acquisition(handle, 2), 0);
    drain(handle, 600);
    set_model("stall_ms", 5000);
    int result = 0;
    // A 1 << 30 sample target with 20 s to wait keeps reading until the run ends with its error.
    drain_buffer(handle, 1u << 30, 20s, 1 << 16, false, &result);
    EXPECT_EQ(result, 9104);
    EXPECT_EQ(Zk_Stop_Acquisition(handle), 37104);
    EXPECT_EQ(model("streaming"), 0);
}

// A failed read may have lost data like a full queue: the same 104.
TEST_F(Weno9Streaming, an_unplug_mid_stream_is_reported_and_a_replug_opens_again) {
    use_module();
    const unsigned int handle = open_module();
    configure(handle, {{0, 0}}, 50000);
    ASSERT_EQ(Zk_Start_Acquisition(handle, 2), 0);
    drain(handle, 10000);
    ASSERT_EQ(zk_sim_remove_device(module_serial.c_str()), ZK_SIM_OK) << zk_sim_refusal();
    int result = 0;
    const std::vector<zk_u32> samples = drain_buffer(handle, 1u << 30, 20s, 1 << 16, false, &result);
    // The samples after the unplug continue from frame 10001. Every frame read before the failure
    // is still handed out in order.
    expect_frames(samples, {{0, 0}}, 10001);
    EXPECT_EQ(result, 9104);
    EXPECT_EQ(Zk_Stop_Acquisition(handle), 37104);
    EXPECT_EQ(Zk_Close_Driver(handle), 0);

    // The module is added back under the same serial, and opening it gives back the same handle
    // number.
    ASSERT_EQ(zk_sim_add_module(("{model: weno-9322, serial: " + module_serial + "}").c_str()), ZK_SIM_OK)
        << zk_sim_refusal();
    EXPECT_EQ(open_module(), handle);
}

} // namespace
