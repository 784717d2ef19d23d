/*
 * Exercises the acquisition engine through FakeDevice and the AcquisitionTest fixture:
 * channel-list checks, refused starts, how pushed samples reach the buffer, failures raised by the
 * acquisition body, and stop/restart lifecycles, including a concurrent reader and destruction
 * mid-run. Failures are compared by numeric code through error_code_of and error_text_of. Expected
 * data come from sequence(), which regenerates fake_sample values for a range of sample indexes.
 * Most tests wait with wait_for_body_end before reading, so the buffer no longer changes under the
 * assertions.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "acquisition_fixture.h"
#include "support/block_recorder.h"
#include "support/error_code.h"

namespace {

using ChannelList = AcquisitionTest;

TEST_F(ChannelList, a_refused_entry_changes_nothing) {
    struct Case {
        const char* name;
        zk_u32 index;
        int count;
        int expected;
    };
    // The count cases put the accepted limit between 769 and 770 entries, and negative counts are
    // refused the same way.
    const Case cases[] = {
        {"index equal to count", 5, 5, 106},
        {"index 0xFFFFFFFF", 0xFFFFFFFF, 3, 106},
        {"count 770", 0, 770, 109},
        {"negative count", 0, -1, 109},
    };
    configure(2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(error_code_of([&] { device.configure_channel(9, 9, c.index, c.count); }), c.expected);
        // Still 2 after each refusal, so a rejected entry neither resizes nor clears the list set
        // up by configure(2).
        EXPECT_EQ(device.configured_channels(), 2);
    }
    // Index 768 with count 769 is the top corner of the accepted range.
    device.configure_channel(1, 0, 768, 769); // the largest list is accepted
    EXPECT_EQ(device.configured_channels(), 769);
}

TEST_F(ChannelList, is_fixed_while_acquiring_and_cleared_by_the_stop) {
    start(2);
    // While acquiring, even a valid entry is refused, and the list keeps its 2 entries.
    EXPECT_EQ(error_code_of([&] { device.configure_channel(0, 0, 0, 1); }), 100);
    EXPECT_EQ(device.configured_channels(), 2);
    device.stop_acquisition();
    // A stop clears both the list and the frequency (-1.0), so the next start fails with the same
    // 103 as an empty list.
    EXPECT_EQ(device.configured_channels(), 0);
    EXPECT_EQ(device.current_sampling_frequency(), -1.0);
    EXPECT_EQ(error_code_of([&] { device.start_acquisition(acquisition_hardware_only); }), 103);
    // After the stop the list can be built again.
    device.configure_channel(0, 0, 0, 1);
}

TEST_F(ChannelList, frequency_needs_a_complete_list) {
    double frequency = 500.0;
    EXPECT_EQ(error_code_of([&] { device.set_sampling_frequency(&frequency); }), 103);
    device.configure_channel(0, 0, 0, 2);
    // A list sized 2 with only entry 0 filled is incomplete: 111, and the frequency stays unset.
    EXPECT_EQ(error_code_of([&] { device.set_sampling_frequency(&frequency); }), 111);
    EXPECT_EQ(device.current_sampling_frequency(), -1.0);
}

using StartAcquisition = AcquisitionTest;

TEST_F(StartAcquisition, refusals_leave_the_device_idle) {
    struct Case {
        const char* name;
        std::function<void(FakeDevice&)> setup;
        zk_u32 mode;
        int expected;
    };
    const Case cases[] = {
        {"empty list", [](FakeDevice&) {}, acquisition_timed, 103},
        {"entry 1 of 3 missing",
         [](FakeDevice& d) {
             d.configure_channel(0, 0, 0, 3);
             // Entries 0 and 2 of 3 are filled and 1 is missing, which start_acquisition rejects
             // with 111.
             d.configure_channel(0, 0, 2, 3);
         },
         acquisition_timed, 111},
        {"mode 0", [](FakeDevice& d) { d.configure_channel(0, 0, 0, 1); }, acquisition_idle, 102},
        {"no frequency", [](FakeDevice& d) { d.configure_channel(0, 0, 0, 1); }, acquisition_timed, 105},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own device, so one case's entries never leak into the next.
        FakeDevice fresh;
        c.setup(fresh);
        EXPECT_EQ(error_code_of([&] { fresh.start_acquisition(c.mode); }), c.expected);
        EXPECT_EQ(fresh.current_acquisition_mode(), acquisition_idle);
        // Zero prepare calls shows that every refusal happens before preparation, so nothing needs
        // undoing.
        EXPECT_EQ(fresh.prepare_calls.load(), 0);
        EXPECT_EQ(error_code_of([&] { fresh.buffered_count(); }), 101);
    }
}

TEST_F(StartAcquisition, a_second_start_while_running_is_refused) {
    start(1);
    EXPECT_EQ(error_code_of([&] { device.start_acquisition(acquisition_timed); }), 100);
    // The refused second start never reaches preparation; the count stays at the one from the
    // first start.
    EXPECT_EQ(device.prepare_calls.load(), 1);
}

TEST_F(StartAcquisition, a_failed_preparation_stops_and_returns_to_idle) {
    device.script.fail_prepare = true;
    configure(1);
    EXPECT_EQ(error_code_of([&] { device.start_acquisition(acquisition_timed); }), 55);
    EXPECT_EQ(device.current_acquisition_mode(), acquisition_idle);
    // A failed preparation still stops the thread once and sets the stop request before the device
    // reports idle.
    EXPECT_EQ(device.stop_thread_calls.load(), 1);
    EXPECT_TRUE(device.stop_requested());
    EXPECT_EQ(error_code_of([&] { device.buffered_count(); }), 101);

    device.script.fail_prepare = false;
    // One channel and chunks of 1 and 3 push samples 0..3; the first frame is dropped, leaving
    // samples 1, 2 and 3.
    device.script.chunks = {1, 3};
    device.start_acquisition(acquisition_timed);
    ASSERT_TRUE(device.wait_for_body_end(patience));
    EXPECT_EQ(read_all(), sequence(1, 4, 1));
}

TEST_F(StartAcquisition, hardware_only_mode_has_no_buffer_and_no_frequency) {
    device.configure_channel(0, 0, 0, 1);
    // Hardware-only mode prepares the device but runs no body and fills no buffer.
    device.start_acquisition(acquisition_hardware_only);
    EXPECT_EQ(device.prepare_calls.load(), 1);
    EXPECT_FALSE(device.body_running.load());
    // The buffer can be queried and reports 0, unlike an idle device, which refuses with 101.
    EXPECT_EQ(device.buffered_count(), 0);
    zk_u32 sample = 0;
    int requested = 1;
    device.read_buffer(&sample, &requested);
    EXPECT_EQ(requested, 0);
    BlockRecorder& recorder = new_recorder(1);
    // Data requests are refused with 102 in this mode, the same code as a start with mode 0.
    EXPECT_EQ(error_code_of([&] { device.start_data_request(BlockRecorder::callback, -1, 1, 1, &recorder); }), 102);
    device.stop_acquisition();
}

TEST_F(StartAcquisition, an_idle_device_refuses_buffer_and_stop_calls) {
    zk_u32 sample = 0;
    int requested = 1;
    BlockRecorder& recorder = new_recorder(1);
    const std::function<void()> calls[] = {
        [&] { device.buffered_count(); },
        [&] { device.read_buffer(&sample, &requested); },
        [&] { device.start_data_request(BlockRecorder::callback, -1, 1, 1, &recorder); },
        [&] { device.start_data_request_sync(BlockRecorder::callback, -1, 1, 1, &recorder); },
        [&] { device.stop_data_request(); },
        [&] { device.stop_acquisition(); },
    };
    // Each buffer, request and stop call gives 101 when no acquisition has started.
    for (const auto& call : calls) EXPECT_EQ(error_code_of(call), 101);
}

using Pushing = AcquisitionTest;

TEST_F(Pushing, the_first_frame_after_every_start_is_never_seen) {
    // Every split totals 10 samples on 4 channels, so the dropped first frame is samples 0..3 even
    // when it spans chunks, as in 1+2+7.
    const std::vector<int> splits[] = {{10}, {1, 2, 7}, {3, 1, 6}, {4, 6}};
    for (const auto& chunks : splits) {
        SCOPED_TRACE(testing::PrintToString(chunks));
        device.script.chunks = chunks;
        start(4);
        ASSERT_TRUE(device.wait_for_body_end(patience));
        EXPECT_EQ(device.samples_pushed(), 10);
        // 10 pushed minus the 4-sample first frame leaves 6 stored: samples 4..9.
        EXPECT_EQ(device.stored.load(), 6);
        EXPECT_EQ(read_all(), sequence(4, 10, 4));
        device.stop_acquisition();
    }
}

TEST_F(Pushing, a_full_buffer_keeps_what_fitted_ends_the_body_and_reports_overflow_until_restart) {
    device.script.capacity = 6;
    // On 1 channel, 11 samples are pushed and sample 0 is dropped; only 6 of the remaining 10 fit,
    // and the overflow ends the body.
    device.script.chunks = {1, 10};
    device.script.continuous = true; // only the overflow ends it
    start(1);
    ASSERT_TRUE(device.wait_for_body_end(patience));
    EXPECT_TRUE(device.stop_requested());
    EXPECT_EQ(device.stored.load(), 6);
    EXPECT_EQ(device.buffered_samples(), 6); // the data stay, unreadable
    zk_u32 samples[6];
    int requested = 6;
    EXPECT_EQ(error_code_of([&] { device.buffered_count(); }), 104);
    EXPECT_EQ(error_code_of([&] { device.read_buffer(samples, &requested); }), 104);
    // An overflowed buffer hands out nothing, and requested is set to 0 even though 6 samples are
    // held.
    EXPECT_EQ(requested, 0);
    EXPECT_EQ(device.buffered_samples(), 6);

    // Only a stop clears the overflow; the restart below reads a fresh run from sample 1.
    device.stop_acquisition();
    device.script.continuous = false;
    device.script.chunks = {1, 5};
    start(1);
    ASSERT_TRUE(device.wait_for_body_end(patience));
    EXPECT_EQ(read_all(), sequence(1, 6, 1));
}

TEST_F(Pushing, a_failed_body_hands_out_its_samples_then_its_error) {
    struct Case {
        const char* name;
        FakeFailure failure;
        int code;
        const char* text;
        int expected_code;
        const char* expected_text;
    };
    const Case cases[] = {
        {"Error", FakeFailure::error, 112, "block 3", 112, "block 3"},
        {"standard exception", FakeFailure::standard, 0, "x", 113, "x"},
        {"foreign exception", FakeFailure::foreign, 0, "", 113, "N/A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        device.script.chunks = {3, 2, 2, 2, 2, 2};
        device.script.failure = c.failure;
        device.script.fail_code = c.code;
        device.script.fail_text = c.text;
        // With 3 channels, samples 0..2 are dropped and 3..11 stored: 9 samples before the
        // failure.
        device.script.fail_after = 12; // the dropped frame and 3 frames of 3 channels
        device.script.check_stop = false;
        start(3);
        device.stop_acquisition_thread(); // joins: the failure is recorded
        // The failure is held back while samples remain, so the count still reports 9.
        EXPECT_EQ(device.buffered_count(), 9);

        std::vector<zk_u32> samples(10);
        int requested = 5;
        device.read_buffer(samples.data(), &requested);
        EXPECT_EQ(requested, 5);
        requested = 10;
        device.read_buffer(samples.data() + 5, &requested);
        // A request for 10 after taking 5 returns only the 4 that are left.
        EXPECT_EQ(requested, 4);
        samples.resize(9);
        EXPECT_EQ(samples, sequence(3, 12, 3));

        // Once the buffer is empty, the error comes out. A standard exception maps to 113 with its
        // text, and a foreign one maps to 113 with "N/A".
        EXPECT_EQ(error_code_of([&] { device.buffered_count(); }), c.expected_code);
        EXPECT_EQ(error_text_of([&] { device.buffered_count(); }), c.expected_text);
        requested = 1;
        EXPECT_EQ(error_code_of([&] { device.read_buffer(samples.data(), &requested); }), c.expected_code);
        // The failure does not move the device to idle; only the stop below does.
        EXPECT_EQ(device.current_acquisition_mode(), acquisition_timed);
        // The stop completes, then reports what ended the run, once.
        EXPECT_EQ(error_code_of([&] { device.stop_acquisition(); }), c.expected_code);
        EXPECT_EQ(device.current_acquisition_mode(), acquisition_idle);
        // The error was reported by the first stop, so a second stop sees only an idle device.
        EXPECT_EQ(error_code_of([&] { device.stop_acquisition(); }), 101);
    }
}

// Its pointers are the export's to check (exports_check_arguments_before_the_handle).
TEST_F(Pushing, read_buffer_takes_nothing_for_a_negative_request) {
    device.script.chunks = {1, 4};
    start(1);
    ASSERT_TRUE(device.wait_for_body_end(patience));
    zk_u32 sample = 0;
    int requested = -3;
    // A negative count is treated as 0 and consumes nothing; the 4 samples from sample 1 on stay
    // buffered.
    device.read_buffer(&sample, &requested);
    EXPECT_EQ(requested, 0);
    EXPECT_EQ(device.buffered_count(), 4);
}

using Lifecycle = AcquisitionTest;

TEST_F(Lifecycle, two_runs_in_a_row_each_start_afresh) {
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        device.script.chunks = {2, 6};
        start(2);
        ASSERT_TRUE(device.wait_for_body_end(patience));
        // Each run pushes 8 samples from index 0 again and drops the first 2-sample frame, so both
        // runs read samples 2..7.
        EXPECT_EQ(device.samples_pushed(), 8);
        EXPECT_EQ(read_all(), sequence(2, 8, 2));
        device.stop_acquisition();
    }
}

TEST(LifecycleEnd, a_device_destroyed_while_acquiring_does_not_abort) {
    for (bool synchronous : {false, true}) {
        BlockRecorder recorder(2);
        auto device = std::make_unique<FakeDevice>();
        device->script.continuous = true;
        device->configure_channel(0, 0, 0, 2);
        device->configure_channel(0, 0, 1, 2);
        double frequency = 1000.0;
        device->set_sampling_frequency(&frequency);
        device->start_acquisition(acquisition_timed);
        // Both request kinds are covered, so destruction is tested with either kind of callback
        // delivery still active.
        if (synchronous) device->start_data_request_sync(BlockRecorder::callback, -1, 64, 3, &recorder);
        else device->start_data_request(BlockRecorder::callback, -1, 64, 3, &recorder);
        // Waits until callbacks are arriving, so the device is destroyed mid-delivery.
        ASSERT_TRUE(recorder.wait_for_blocks(3));
        // The test passes if destroying the running device returns without aborting.
        device.reset();
    }
}

TEST_F(Lifecycle, a_reader_polls_while_the_acquisition_stops_and_restarts) {
    device.script.continuous = true;
    device.script.capacity = 4096; // overflows now and then, too
    std::atomic<bool> done{false};
    std::atomic<int64_t> read{0};
    // The reader runs through every start and stop, swallowing the refusals that are expected
    // between runs.
    std::thread reader([&] {
        std::vector<zk_u32> samples(1024);
        while (!done.load()) {
            try {
                int requested = static_cast<int>(samples.size());
                // Its result is ignored; the call is there so the count query also races with
                // start and stop.
                device.buffered_count();
                device.read_buffer(samples.data(), &requested);
                read += requested;
            } catch (const Error&) {
                // 101 while idle, 104 after an overflow
            }
        }
    });
    for (int run = 0; run < 50; ++run) {
        start(3);
        // The result is ignored: a run that times out is still stopped and the loop goes on.
        device.wait_for_generated(2000, patience);
        device.stop_acquisition();
    }
    done.store(true);
    reader.join();
    // At least one read across the 50 runs must have returned samples.
    EXPECT_GT(read.load(), 0);
}

} // namespace
