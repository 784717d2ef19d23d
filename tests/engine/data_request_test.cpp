/*
 * These tests drive the data request of a scripted fake device from the AcquisitionTest fixture,
 * with BlockRecorder capturing each callback's frame count and samples. A run starts first, with
 * its script set beforehand. A request then hands out blocks rounded down to whole frames, and the
 * tests compare the recorded samples against sequence so that any gap or repeat shows. They also
 * cover totals, refused arguments, replacing a request, calls made from inside a callback,
 * overflow, and failed runs, which end in blocks of 0 frames. The synchronous variant is checked
 * to hold the producer for the length of each callback.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include "acquisition_fixture.h"
#include "support/block_recorder.h"
#include "support/error_code.h"
#include "../support/wait_until.h"

namespace {

using namespace std::chrono_literals;

// Adds a body that keeps pushing, for tests that need a request that never runs dry.
class DataRequest : public AcquisitionTest {
protected:
    // A body that pushes for ever without overflowing.
    void stream(int channels) {
        // Both flags must be set before start, which launches the body; yielding at half full
        // keeps the buffer from overflowing however slowly blocks are taken.
        device.script.continuous = true;
        device.script.yield_while_half_full = true;
        start(channels);
    }
};

TEST_F(DataRequest, blocks_are_whole_frames_in_channel_order_without_gaps) {
    stream(3);
    BlockRecorder& recorder = new_recorder(3);
    // Asks for blocks of 100 samples with id 42. With 3 channels, only 99 samples, or 33 whole
    // frames, fit, so every block carries 33 frames.
    device.start_data_request(BlockRecorder::callback, -1, 100, 42, &recorder);
    ASSERT_TRUE(recorder.wait_for_blocks(20));
    device.stop_data_request();

    const auto frames = recorder.frames_per_block();
    EXPECT_TRUE(std::all_of(frames.begin(), frames.end(), [](zk_u32 f) { return f == 33; }));
    const auto samples = recorder.samples();
    // The first sample is 3 because the first 3-sample frame is dropped. A run of consecutive
    // values shows that no block skipped or repeated a frame.
    EXPECT_EQ(samples, sequence(3, 3 + static_cast<int64_t>(samples.size()), 3));
    EXPECT_EQ(recorder.last_id(), 42u);
    // The remainder of the last block stays for the next reader, in step.
    const auto rest = read_all();
    ASSERT_FALSE(rest.empty());
    // The buffer calls must start exactly one sample past the last delivered one, so the request
    // left the rest untouched and frame-aligned.
    EXPECT_EQ(rest.front(), fake_sample(3 + static_cast<int64_t>(samples.size()), 3));
}

TEST_F(DataRequest, total_counts_down_in_whole_blocks) {
    struct Case {
        int block, total;
        size_t callbacks;
    };
    // Each block counts its whole-frame size against the total, and callbacks go on while less
    // than the total was counted. For block 100, whole is 99: total 250 takes 3 (297), 297 takes
    // 3, and 298 takes 4. Total 0 still gives one callback, and block 5 with total 1 gives one
    // block of 3.
    const Case cases[] = {{99, 297, 3}, {100, 250, 3}, {100, 297, 3}, {100, 298, 4}, {100, 0, 1}, {5, 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "block " << c.block << " total " << c.total);
        device.script.chunks = {3, 3000};
        start(3);
        BlockRecorder& recorder = new_recorder(3);
        device.start_data_request(BlockRecorder::callback, c.total, c.block, 1, &recorder);
        ASSERT_TRUE(recorder.wait_for_blocks(c.callbacks));
        // The body pushes only the 3000 scripted samples, so its end leaves a fixed buffer to
        // count down from.
        ASSERT_TRUE(device.wait_for_body_end(patience));
        std::this_thread::sleep_for(20ms); // a request that went on would take more by now
        const int whole = c.block - c.block % 3;
        EXPECT_EQ(recorder.blocks(), c.callbacks);
        // Each callback removes whole samples, not block samples. For block 100 and 4 callbacks,
        // 3000 − 4·99 = 2604 remain.
        EXPECT_EQ(device.buffered_count(), 3000 - static_cast<int>(c.callbacks) * whole);
        device.stop_acquisition();
    }
}

// A running request keeps delivering while the four bad block sizes (zero, negative, above the
// buffer capacity, and 2, which is less than one 3-channel frame) are each refused with 7,
// asynchronous and synchronous alike.
TEST_F(DataRequest, refusals_leave_the_running_request_alone) {
    stream(3);
    BlockRecorder& running = new_recorder(3);
    device.start_data_request(BlockRecorder::callback, -1, 30, 1, &running);
    ASSERT_TRUE(running.wait_for_blocks(1));

    BlockRecorder& refused = new_recorder(3);
    struct Case {
        const char* name;
        AcquisitionCallback callback;
        int block;
        int expected;
    };
    const Case cases[] = {
        {"block 0", BlockRecorder::callback, 0, 7},
        {"negative block", BlockRecorder::callback, -3, 7},
        {"block beyond the buffer", BlockRecorder::callback, default_buffer_capacity + 1, 7},
        {"block below one frame", BlockRecorder::callback, 2, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(error_code_of([&] { device.start_data_request(c.callback, -1, c.block, 2, &refused); }), c.expected);
        EXPECT_EQ(error_code_of([&] { device.start_data_request_sync(c.callback, -1, c.block, 2, &refused); }),
                  c.expected);
    }
    const size_t before = running.blocks();
    EXPECT_TRUE(running.wait_for_blocks(before + 5));
    device.stop_data_request();
    // No refused call may have sent a single block to its recorder.
    EXPECT_EQ(refused.blocks(), 0u);
}

TEST_F(DataRequest, a_new_request_replaces_the_running_one_without_losing_samples) {
    stream(2);
    BlockRecorder& first = new_recorder(2);
    BlockRecorder& second = new_recorder(2);
    device.start_data_request(BlockRecorder::callback, -1, 64, 1, &first);
    ASSERT_TRUE(first.wait_for_blocks(5));
    device.start_data_request(BlockRecorder::callback, -1, 64, 2, &second);
    // This is read right after the second start returns, so the first request must already have
    // made its last callback by then.
    const size_t first_blocks = first.blocks();
    ASSERT_TRUE(second.wait_for_blocks(5));
    device.stop_data_request();
    EXPECT_EQ(first.blocks(), first_blocks);

    auto samples = first.samples();
    const auto more = second.samples();
    samples.insert(samples.end(), more.begin(), more.end());
    // The first recorder's samples followed by the second's must still run consecutively from 2,
    // so the hand-over lost and duplicated nothing.
    EXPECT_EQ(samples, sequence(2, 2 + static_cast<int64_t>(samples.size()), 2));
}

TEST_F(DataRequest, stopping_or_restarting_from_inside_the_callback_is_refused) {
    stream(1);
    BlockRecorder& recorder = new_recorder(1);
    std::vector<int> codes;
    // Only the first callback tries the three calls; later ones return at once, so codes holds
    // exactly three entries.
    recorder.on_block = [&](zk_u32) {
        if (!codes.empty()) return;
        codes.push_back(error_code_of([&] { device.stop_data_request(); }));
        codes.push_back(error_code_of([&] { device.stop_acquisition(); }));
        codes.push_back(error_code_of([&] { device.start_data_request(BlockRecorder::callback, -1, 8, 1, &recorder); }));
    };
    device.start_data_request(BlockRecorder::callback, -1, 8, 1, &recorder);
    EXPECT_TRUE(recorder.wait_for_blocks(10)); // and it goes on
    device.stop_data_request();
    // All three calls are refused with 100, and the run stays in timed mode, so the refused
    // stop_acquisition changed nothing.
    EXPECT_EQ(codes, (std::vector<int>{100, 100, 100}));
    EXPECT_EQ(device.current_acquisition_mode(), acquisition_timed);
}

TEST_F(DataRequest, after_an_overflow_empty_blocks_come_at_a_bounded_pace) {
    // A 6-sample buffer receiving 10 samples overflows, and the test waits for the body to end
    // before requesting.
    device.script.capacity = 6;
    device.script.chunks = {1, 10};
    start(1);
    ASSERT_TRUE(device.wait_for_body_end(patience));
    BlockRecorder& recorder = new_recorder(1);
    const auto begin = std::chrono::steady_clock::now();
    device.start_data_request(BlockRecorder::callback, -1, 3, 1, &recorder);
    ASSERT_TRUE(recorder.wait_for_blocks(3));
    std::this_thread::sleep_for(30ms);
    device.stop_data_request();
    const auto elapsed_ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin).count();

    const auto frames = recorder.frames_per_block();
    EXPECT_TRUE(std::all_of(frames.begin(), frames.end(), [](zk_u32 f) { return f == 0; }));
    // Each empty block waits up to 1 ms; a spinning loop makes millions.
    EXPECT_LE(static_cast<int64_t>(frames.size()), 2 * elapsed_ms + 10);
    EXPECT_EQ(error_code_of([&] { device.buffered_count(); }), 104);
}

TEST_F(DataRequest, a_failed_body_still_delivers_what_it_buffered) {
    device.script.chunks = {2, 40, 40};
    device.script.failure = FakeFailure::error;
    device.script.fail_code = 112;
    // 62 generated samples minus the dropped 2-sample frame leave 60, which makes exactly 3 blocks
    // of 20.
    device.script.fail_after = 62;
    start(2);
    BlockRecorder& recorder = new_recorder(2);
    device.start_data_request(BlockRecorder::callback, -1, 20, 1, &recorder);
    ASSERT_TRUE(recorder.wait_for_blocks(3));
    EXPECT_EQ(recorder.samples(), sequence(2, 62, 2));
    // The blocks came out whole, and yet the stop still gives the body's failure code.
    EXPECT_EQ(error_code_of([&] { device.stop_acquisition(); }), 112);
}

// Once the run has failed the request hands out the whole frames left, full
// blocks first and then one short block, and then tells the reader with
// blocks of 0 frames, however the pushes and the reads met. A partial frame
// stays for the buffer calls; the status gives the failure as soon as less
// than a block is left.
TEST_F(DataRequest, a_failed_run_hands_out_the_frames_left_then_blocks_of_0_frames) {
    struct Case {
        const char* what;
        int channels;
        std::vector<int> chunks; // the first frame included
        bool continuous;         // then pushes on until the failure
        int64_t fail_after;      // samples generated when the body fails
        int block;
        bool synchronous;
        bool stop_request_first; // else the acquisition's stop ends the request
    };
    const Case cases[] = {
        {"less than a block", 2, {2, 18}, false, 20, 20, false, false},
        {"more than a block", 2, {2, 50}, false, 52, 20, false, false},
        {"whole blocks only", 2, {2, 40}, false, 42, 20, false, false},
        {"a partial frame stays for the buffer calls", 3, {3, 29}, false, 32, 30, false, true},
        {"synchronous, more than a block and a partial frame", 3, {3, 100}, false, 103, 30, true, true},
        {"pushed while the request reads", 3, {}, true, 5000, 90, false, false},
        {"pushed while the synchronous request reads", 3, {}, true, 5000, 90, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        device.script.chunks = c.chunks;
        device.script.continuous = c.continuous;
        device.script.continuous_chunk = 7;
        device.script.failure = FakeFailure::error;
        device.script.fail_code = 112;
        device.script.fail_after = c.fail_after;
        start(c.channels);
        BlockRecorder& recorder = new_recorder(c.channels);
        if (c.synchronous) device.start_data_request_sync(BlockRecorder::callback, -1, c.block, 1, &recorder);
        else device.start_data_request(BlockRecorder::callback, -1, c.block, 1, &recorder);

        const int64_t buffered = c.fail_after - c.channels; // the first frame is dropped
        const int64_t frames = buffered / c.channels;
        const int64_t block_frames = c.block / c.channels;
        std::vector<zk_u32> expected(static_cast<size_t>(frames / block_frames), static_cast<zk_u32>(block_frames));
        if (frames % block_frames != 0) expected.push_back(static_cast<zk_u32>(frames % block_frames));
        // The reader counts as told once three blocks of 0 frames follow the frames.
        const size_t told = expected.size() + 3;
        ASSERT_TRUE(recorder.wait_for_blocks(told)) << "the reader was never told";
        EXPECT_EQ(device.buffered_samples(), buffered % c.channels);
        EXPECT_EQ(error_code_of([&] { device.buffered_count(); }), 112);

        auto per_block = recorder.frames_per_block();
        // Only the first told callbacks are compared. per_block is cut and expected is padded with
        // zeros to that length, so extra empty blocks are ignored.
        per_block.resize(told);
        expected.resize(told, 0);
        EXPECT_EQ(per_block, expected);
        EXPECT_EQ(recorder.samples(), sequence(c.channels, c.channels + frames * c.channels, c.channels));

        if (c.stop_request_first) {
            device.stop_data_request();
            // Without a request the buffer calls hand out what is left, then the failure.
            EXPECT_EQ(read_all(), sequence(c.channels + frames * c.channels, c.fail_after, c.channels));
            EXPECT_EQ(error_code_of([&] { device.buffered_count(); }), 112);
        }
        // A stop in the phase of empty blocks ends the request and reports the failure.
        EXPECT_EQ(error_code_of([&] { device.stop_acquisition(); }), 112);
    }
}

TEST_F(DataRequest, after_a_failure_every_block_still_counts_against_the_total) {
    struct Case {
        int total;
        std::vector<zk_u32> frames_per_block;
        int left; // samples the buffer calls still hand out
    };
    // 50 samples of 2 channels buffered, blocks of 20.
    const Case cases[] = {
        {100, {10, 10, 5, 0, 0}, 0},
        {50, {10, 10, 5}, 0},
        {40, {10, 10}, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.total);
        device.script.chunks = {2, 50};
        device.script.failure = FakeFailure::error;
        device.script.fail_code = 112;
        device.script.fail_after = 52;
        start(2);
        BlockRecorder& recorder = new_recorder(2);
        device.start_data_request(BlockRecorder::callback, c.total, 20, 1, &recorder);
        ASSERT_TRUE(recorder.wait_for_blocks(c.frames_per_block.size()));
        // Without this pause, a request that wrongly went on could still match the expected
        // blocks.
        std::this_thread::sleep_for(20ms); // a request that went on would call back again by now
        EXPECT_EQ(recorder.frames_per_block(), c.frames_per_block);
        // The request has ended: the buffer calls hand out the rest, then the failure.
        if (c.left > 0) {
            // Total 40 stops after samples 2 to 41, so samples 42 to 51 stay for the buffer calls.
            EXPECT_EQ(read_all(), sequence(52 - c.left, 52, 2));
        }
        // The status is polled until it reports the failure, instead of being read once.
        EXPECT_TRUE(wait_until([&] { return error_code_of([&] { device.buffered_count(); }) == 112; }, "the failure"));
        EXPECT_EQ(error_code_of([&] { device.stop_acquisition(); }), 112);
    }
}

// --- synchronous variant ---

class SynchronousRequest : public DataRequest {
protected:
    // Whether the sample counter moved during each of count callbacks, while
    // the body pushes steadily. A callback of the synchronous request lasts a
    // millisecond; one of the asynchronous request waits (bounded) for a move.
    std::vector<bool> counter_moved(bool synchronous, size_t count) {
        device.script.continuous = true;
        device.script.continuous_chunk = 8;
        device.script.pace = 50us;
        start(2);
        BlockRecorder& recorder = new_recorder(2);
        std::vector<bool> moved;
        recorder.on_block = [&](zk_u32) {
            const int64_t at_entry = device.samples_pushed();
            // A synchronous callback only looks for 1 ms, since the producer should be held. An
            // asynchronous one waits up to wait_deadline so that a running producer has time to
            // push.
            const auto until = std::chrono::steady_clock::now() + (synchronous ? 1ms : wait_deadline);
            while (device.samples_pushed() == at_entry && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(50us);
            moved.push_back(device.samples_pushed() != at_entry);
        };
        if (synchronous) device.start_data_request_sync(BlockRecorder::callback, -1, 16, 1, &recorder);
        else device.start_data_request(BlockRecorder::callback, -1, 16, 1, &recorder);
        EXPECT_TRUE(recorder.wait_for_blocks(count));
        device.stop_acquisition(); // releases the producer during a callback still running
        // Callbacks that ran after the count was reached are cut off, so both variants are judged
        // on the same count.
        moved.resize(std::min(moved.size(), count));
        return moved;
    }
};

TEST_F(SynchronousRequest, holds_the_producer_for_the_whole_callback) {
    const auto moved = counter_moved(true, 20);
    // Not one synchronous callback saw the pushed-sample counter move.
    EXPECT_TRUE(std::none_of(moved.begin(), moved.end(), [](bool m) { return m; }));
}

TEST_F(SynchronousRequest, the_asynchronous_request_does_not) {
    const auto moved = counter_moved(false, 20);
    // At least one asynchronous callback saw the body push meanwhile.
    EXPECT_TRUE(std::any_of(moved.begin(), moved.end(), [](bool m) { return m; }));
}

TEST_F(SynchronousRequest, blocks_keep_coming_after_the_body_ended_or_while_it_is_blocked) {
    for (bool blocked : {false, true}) {
        SCOPED_TRACE(blocked ? "blocked body" : "ended body");
        device.script.chunks = {2, 2000};
        // In the first pass the body ends after its chunks. In the second it stays blocked until
        // the stop releases it.
        device.script.block_until_released = blocked;
        start(2);
        BlockRecorder& recorder = new_recorder(2);
        device.start_data_request_sync(BlockRecorder::callback, -1, 100, 1, &recorder);
        ASSERT_TRUE(recorder.wait_for_blocks(20));
        // 2000 samples make exactly 20 blocks of 100, samples 2 to 2001, whether or not the body
        // is still alive.
        EXPECT_EQ(recorder.samples(), sequence(2, 2002, 2));
        device.stop_data_request();
        device.stop_acquisition(); // releases the blocked body
    }
}

} // namespace
