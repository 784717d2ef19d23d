// WENO-82 runs whose reader falls behind the module: the module's clock moves
// on while the acquisition thread does not read, as a thread that was not
// scheduled or a synchronous callback that holds the acquisition would find
// it. The module streams without a handshake into the host's 64 KiB queue
// and drops the records that find no room. What the queue absorbs is
// delivered whole; once it may have dropped some, the run ends with 104
// after the records read before, and nothing from behind the gap follows.
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "core/channel_codes.h"
#include "support/block_recorder.h"
#include "support/error_code.h"
#include "weno82_fixture.h"
#include "../support/wait_until.h"

using channel_code::counter_code;
using channel_code::port_code;

namespace {

using namespace std::chrono_literals;
using List = std::vector<std::pair<zk_u32, zk_u32>>;

constexpr double host_queue_bytes = 64 * 1024;
constexpr zk_u32 module_di = 2;

// A list, the rate asked for it, and the module's record for it.
struct Stream {
    const char* what;
    List list;
    double frequency;
    double record_bytes;
};

const Stream one_input{"one input at 40 kHz", {{0, 0}}, 40000, 2};
// 4 x 25 us a sequence: 10 kHz granted.
const Stream four_inputs{"four inputs, 40 kHz asked", {{2, 1}, {0, 0}, {3, 0}, {1, 2}}, 40000, 8};
// 75 us a sequence: 13.3 kHz.
const Stream input_counter_port{
    "an input, a counter and the digital inputs", {{3, 0}, {counter_code(0), 0x1234}, {port_code(0), 0}}, 40000, 6};

// Every frame is a record of the module's, from record first on: an analog
// entry reads its input in bits 12-15 and the record's number in bits 0-11,
// a counter advances by one a record, the port reads the module's inputs.
::testing::AssertionResult are_records_from(const std::vector<zk_u32>& samples, const List& list, double first) {
    const size_t width = list.size();
    if (samples.size() % width != 0) return ::testing::AssertionFailure() << "a frame cut short";
    for (size_t f = 0; f < samples.size() / width; ++f) {
        const auto record = static_cast<zk_u32>(first + double(f));
        for (size_t c = 0; c < width; ++c) {
            const zk_u32 code = list[c].first, value = samples[f * width + c];
            const channel_code::Kind kind = channel_code::kind_of(code);
            zk_u32 expected = value;
            if (kind == channel_code::Kind::analog) expected = code << 12 | (record & 0xFFF);
            else if (kind == channel_code::Kind::counter && f > 0) expected = (samples[(f - 1) * width + c] + 1) & 0xFFFF;
            else if (kind == channel_code::Kind::port) expected = module_di;
            if (value != expected)
                return ::testing::AssertionFailure() << "frame " << f << " (record " << record << ") channel " << c
                                                     << ": " << value << " where the module sent " << expected;
        }
    }
    return ::testing::AssertionSuccess();
}

class Weno82Lagging : public Weno82Test {
protected:
    static double queued() { return sim_get("W1", "queued"); }
    static double period_us() { return 1e6 / model("W1", "record_rate"); }

    // A run on the module's own clock, with read time-outs far beyond any
    // pause of this machine, so that a reader waiting for a record waits
    // until the test moves the clock.
    unsigned int start_run(const Stream& stream) {
        use_standard_modules();
        EXPECT_EQ(zk_sim_set_setting("timeout_scale", 20), ZK_SIM_OK);
        set_model("W1", "manual_clock", 1);
        set_model("W1", "di", module_di);
        const unsigned int handle = open("A1");
        configure(handle, stream.list, stream.frequency);
        EXPECT_EQ(Zk_Start_Acquisition(handle, 2), 0);
        EXPECT_TRUE(wait_until([] { return model("W1", "streaming") == 1; }, "the stream's start"));
        return handle;
    }

    // Lets the module make records and waits until the reader has taken them
    // all and waits for the next: the host's queue is empty when the test
    // moves on, and the reader has looked at it.
    static void run_and_catch_up(double records) {
        set_model("W1", "advance_us", records * period_us());
        ASSERT_TRUE(wait_until([] { return queued() == 0 && sim_get("W1", "waiting_reads") == 1; },
                               "the reader waiting for the next record"));
    }

    // Ends a run still streaming: a reader waiting for its next record gets
    // it on the host's clock, slowed so that no machine falls behind.
    static int stop_streaming_run(unsigned int handle) {
        set_model("W1", "clock_scale", 0.01);
        set_model("W1", "manual_clock", 0);
        return Zk_Stop_Acquisition(handle);
    }
};

TEST_F(Weno82Lagging, a_jump_that_overfills_the_host_queue_ends_with_104_after_exactly_the_records_read_before_it) {
    for (const Stream& stream : {one_input, four_inputs, input_counter_port}) {
        SCOPED_TRACE(stream.what);
        const size_t width = stream.list.size();
        const double queue_records = std::floor(host_queue_bytes / stream.record_bytes);
        const unsigned int handle = start_run(stream);
        const double period = period_us();
        // Records 0-99 (half a period before the next); the first is never handed out.
        run_and_catch_up(100.5);
        if (HasFatalFailure()) return;
        const std::vector<zk_u32> before = drain(handle, 99 * width);
        ASSERT_EQ(before.size(), 99 * width);

        // Past what the queue holds: the reader, waiting for record 100, wakes
        // to a full queue and the module drops the rest.
        const double made = queue_records + 500;
        set_model("W1", "advance_us", made * period);
        EXPECT_EQ(model("W1", "records"), 100 + made);
        EXPECT_EQ(model("W1", "first_dropped_record"), 100 + queue_records);
        EXPECT_EQ(model("W1", "records_dropped"), made - queue_records);
        // Once the reader has taken what it would, the module streams on
        // behind the gap, unless the run has stopped it.
        ASSERT_TRUE(wait_until([] { return queued() == 0; }, "the queue taken"));
        set_model("W1", "advance_us", 50 * period);

        int result = 0;
        const std::vector<zk_u32> after = drain_buffer(handle, size_t(1) << 30, 20s, 4096, false, &result);
        EXPECT_EQ(result, code_of("Zk_Get_Buffer_Data", 104));
        int count = 0;
        EXPECT_EQ(Zk_Get_Buffer_Status(handle, &count), code_of("Zk_Get_Buffer_Status", 104));

        // The record the reader woke to came before the gap; nothing after it.
        EXPECT_EQ(after.size(), width) << "record 100 alone";
        EXPECT_TRUE(are_records_from(after, stream.list, 100));
        EXPECT_TRUE(are_records_from(before, stream.list, 1));
        EXPECT_EQ(Zk_Stop_Acquisition(handle), code_of("Zk_Stop_Acquisition", 104));
        EXPECT_EQ(model("W1", "streaming"), 0);
        EXPECT_EQ(Zk_Close_Driver(handle), 0);
    }
}

TEST_F(Weno82Lagging, a_jump_the_host_queue_absorbs_loses_nothing) {
    for (const Stream& stream : {one_input, four_inputs, input_counter_port}) {
        SCOPED_TRACE(stream.what);
        const size_t width = stream.list.size();
        const double queue_records = std::floor(host_queue_bytes / stream.record_bytes);
        const unsigned int handle = start_run(stream);
        run_and_catch_up(100.5);
        if (HasFatalFailure()) return;
        // Busy to the last record it has room for.
        const double made = queue_records - 1;
        set_model("W1", "advance_us", made * period_us());

        int result = 0;
        const std::vector<zk_u32> samples =
            drain_buffer(handle, size_t(99 + made) * width, 20s, 4096, true, &result);
        EXPECT_EQ(result, 0);
        ASSERT_EQ(samples.size(), size_t(99 + made) * width);
        EXPECT_TRUE(are_records_from(samples, stream.list, 1));
        EXPECT_EQ(model("W1", "records_dropped"), 0);
        EXPECT_EQ(model("W1", "first_dropped_record"), -1);
        int count = 0;
        EXPECT_EQ(Zk_Get_Buffer_Status(handle, &count), 0);
        EXPECT_EQ(stop_streaming_run(handle), 0) << "no module overflow either";
        EXPECT_EQ(Zk_Close_Driver(handle), 0);
    }
}

// 20 ms blocks, 10 kHz granted: the 20th callback holds the acquisition for
// 2 s of module time, far past the 0.8 s the queue holds. The module's clock
// moves 1 ms at a time, each time the reader has taken what was made, and
// goes on after the hold as a module would.
TEST_F(Weno82Lagging, a_synchronous_callback_that_holds_the_acquisition_too_long_ends_the_run_with_104_before_the_gap) {
    const Stream& stream = four_inputs;
    const unsigned int handle = start_run(stream);
    ASSERT_FALSE(HasFatalFailure());
    const double period = period_us();
    ASSERT_EQ(period, 100);

    BlockRecorder recorder(4);
    std::atomic<int> blocks{0};
    recorder.on_block = [&](zk_u32 frames) {
        if (frames > 0 && ++blocks == 20) {
            EXPECT_TRUE(sim_set("W1", "advance_us", 2e6));
        }
    };
    ASSERT_EQ(Zk_Start_Buffer_Data_Request_Sync(handle, BlockRecorder::callback, -1, 200 * 4, &recorder), 0);

    std::atomic<bool> ended{false};
    std::thread module_time([&] {
        // Bounded: a driver that never ends the run still stops the clock.
        for (int steps = 0; !ended.load() && steps < 10000;) {
            double queued = -1;
            if (zk_sim_get("W1", "queued", &queued) == ZK_SIM_OK && queued == 0 &&
                zk_sim_set("W1", "advance_us", 1000) == ZK_SIM_OK)
                ++steps;
            std::this_thread::sleep_for(200us);
        }
    });
    EXPECT_TRUE(wait_until([] { return model("W1", "streaming") == 0; }, "the run's end"));
    ended.store(true);
    module_time.join();

    ASSERT_EQ(Zk_Stop_Buffer_Data_Request(handle), 0);
    std::vector<zk_u32> frames = recorder.samples();
    int result = 0;
    const std::vector<zk_u32> rest = drain_buffer(handle, size_t(1) << 30, 20s, 4096, false, &result);
    frames.insert(frames.end(), rest.begin(), rest.end());
    EXPECT_EQ(result, code_of("Zk_Get_Buffer_Data", 104));
    int count = 0;
    EXPECT_EQ(Zk_Get_Buffer_Status(handle, &count), code_of("Zk_Get_Buffer_Status", 104));
    EXPECT_EQ(stop_streaming_run(handle), code_of("Zk_Stop_Acquisition", 104));

    // Every frame before the hold, and from behind it only records the module
    // queued before its first loss.
    EXPECT_GE(frames.size(), 20u * 200 * 4);
    EXPECT_TRUE(are_records_from(frames, stream.list, 1));
    const double first_dropped = model("W1", "first_dropped_record");
    EXPECT_GT(first_dropped, 0);
    EXPECT_LT(double(frames.size() / 4), first_dropped) << "the last frame handed out is record " << frames.size() / 4;
}

} // namespace
