// Buffered acquisition as an application drives it.
#include <climits>
#include <vector>

#include "api_fixture.h"
#include "support/block_recorder.h"

namespace {

class Acquisition : public ApiTest {
protected:
    // Adds one acquisition entry per channel index, sets a 0.004 s period (answered as 250 Hz, 1 /
    // 0.004) and starts the run; callers get the open handle back.
    unsigned int start(int channels) {
        hardware.present = {{"fake_1", "S1"}};
        write_configuration({{"FAKE", "fake_1", "S1", {alias("a")}}});
        const unsigned int handle = open("a");
        for (int c = 0; c < channels; ++c)
            EXPECT_EQ(Zk_Config_Acquisition(handle, static_cast<unsigned int>(c), 0, static_cast<unsigned int>(c),
                                            channels),
                      0);
        double frequency = 0, period = 0.004;
        EXPECT_EQ(Zk_Config_Timing_Acquisition(handle, &frequency, &period), 0);
        EXPECT_EQ(frequency, 250.0);
        EXPECT_EQ(period, 0.004);
        EXPECT_EQ(Zk_Start_Acquisition(handle, 2), 0);
        return handle;
    }
};

TEST_F(Acquisition, samples_reach_the_caller_through_the_buffer) {
    hardware.script.chunks = {2, 6, 10};
    const unsigned int handle = start(2);
    auto* device = static_cast<FakeDevice*>(context().library.find_entry(handle).instance.get());
    // Waits up to 30 seconds for the fake device to deliver all scripted chunks, so the count
    // below is final.
    ASSERT_TRUE(device->wait_for_body_end(std::chrono::seconds(30)));

    int count = 0;
    ASSERT_EQ(Zk_Get_Buffer_Status(handle, &count), 0);
    // The script supplies 2 + 6 + 10 = 18 values, and the 16 counted are that total less one
    // two-channel frame.
    EXPECT_EQ(count, 16);  // the first frame is discarded
    std::vector<zk_u32> samples(32);
    int received = 0;
    // A count above INT_MAX is clamped, never negative.
    EXPECT_EQ(Zk_Get_Buffer_Data(handle, samples.data(), 0x80000000u, &received), 0);
    EXPECT_EQ(received, 16);
    // The first sample returned is the one that follows the discarded frame.
    EXPECT_EQ(samples[0], fake_sample(2, 2));
    EXPECT_EQ(Zk_Stop_Acquisition(handle), 0);
    // Once the run has stopped, the buffer status query is refused with 10101.
    EXPECT_EQ(Zk_Get_Buffer_Status(handle, &count), 10101);
}

TEST_F(Acquisition, a_stop_while_idle_is_refused_and_keeps_the_list_and_rate) {
    hardware.present = {{"fake_1", "S1"}};
    write_configuration({{"FAKE", "fake_1", "S1", {alias("a")}}});
    const unsigned int handle = open("a");
    ASSERT_EQ(Zk_Config_Acquisition(handle, 0, 0, 0, 1), 0);
    double frequency = 250, period = 0;
    ASSERT_EQ(Zk_Config_Timing_Acquisition(handle, &frequency, &period), 0);
    // A stop with no run is refused with 37101 and leaves the list and the rate set.
    EXPECT_EQ(Zk_Stop_Acquisition(handle), 37101);
    EXPECT_EQ(Zk_Start_Acquisition(handle, 2), 0) << "the list and the rate are still set";
    EXPECT_EQ(Zk_Stop_Acquisition(handle), 0);
    // After a run is stopped, a new start is refused with 34103, because that stop cleared the
    // list and the rate.
    EXPECT_EQ(Zk_Start_Acquisition(handle, 2), 34103) << "a stop of a run clears them";
}

TEST_F(Acquisition, data_requests_call_back_with_the_handle_as_id) {
    hardware.script.chunks = {2, 8};
    const unsigned int handle = start(2);
    BlockRecorder recorder(2);
    // The recorder receives each callback as its context pointer and waits until four blocks have
    // arrived.
    ASSERT_EQ(Zk_Start_Buffer_Data_Request(handle, BlockRecorder::callback, 8, 2, &recorder), 0);
    ASSERT_TRUE(recorder.wait_for_blocks(4));
    EXPECT_EQ(recorder.last_id(), handle);
    // The data requests stop before the acquisition does.
    EXPECT_EQ(Zk_Stop_Buffer_Data_Request(handle), 0);
    EXPECT_EQ(Zk_Stop_Acquisition(handle), 0);
}

} // namespace
