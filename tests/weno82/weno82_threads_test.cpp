// A WENO-82 module streaming while other threads list, look up and use its
// ports, and a module that vanishes while a state is asked.
#include <atomic>
#include <thread>

#include <gmock/gmock.h>

#include "core/channel_codes.h"
#include "core/call_numbers.h"
#include "support/error_code.h"
#include "support/parallel_calls.h"
#include "weno82_fixture.h"

using channel_code::port_code;

namespace {

// The frames' record numbers (low 12 bits of the first sample) run on by one.
::testing::AssertionResult records_consecutive(const std::vector<zk_u32>& samples, size_t width) {
    if (samples.size() < width) return ::testing::AssertionFailure() << "no frames";
    for (size_t f = 1; f < samples.size() / width; ++f)
        if ((samples[f * width] & 0xFFF) != ((samples[(f - 1) * width] + 1) & 0xFFF))
            return ::testing::AssertionFailure() << "frame " << f << " follows record " << (samples[(f - 1) * width] & 0xFFF)
                                                 << " with " << (samples[f * width] & 0xFFF);
    return ::testing::AssertionSuccess();
}

using Weno82Threads = Weno82Test;

TEST_F(Weno82Threads, the_calls_the_header_allows_together_run_together) {
    use_standard_modules();
    const unsigned int handle = open("A1");
    configure(handle, {{0, 0}, {1, 0}}, 2000);
    ASSERT_EQ(Zk_Start_Acquisition(handle, 2), 0);

    std::vector<ParallelCall> calls = library_calls({"A1", "A2"});
    // Without parameter 14 the stream carries no inputs to answer from.
    calls.push_back(port_reads(handle, {code_of("Zk_Get_DI", 100)}));
    calls.push_back({"outputs", [handle] {
                         const zk_u32 value = 1;
                         return Zk_Set_DO(handle, 0, &value, 1);
                     }});

    const ParallelRun run = run_in_parallel(calls, {handle}, 2 * 4000);
    EXPECT_THAT(run.failures, ::testing::IsEmpty());
    EXPECT_TRUE(records_consecutive(run.samples.at(handle), 2));
    EXPECT_EQ(Zk_Stop_Acquisition(handle), 0);
    EXPECT_EQ(Zk_Close_Driver(handle), 0);
}

// The timing reads the settling delays and parameter 14 while another thread
// sets them: each rate handed back is one of a delay that was set.
TEST_F(Weno82Threads, the_timing_reads_parameters_another_thread_sets) {
    use_standard_modules();
    const unsigned int handle = open("A1");
    configure(handle, {{0, 5}, {port_code(0), 0}}, 0); // range 5: delay 76; the inputs listed, so 14 adds nothing
    std::atomic<bool> done{false};
    std::thread setter([&] {
        for (int delay = 0; !done.load(); delay = (delay + 1) % 100) {
            EXPECT_EQ(Zk_Set_Parameters(handle, 76, delay, nullptr, 1, 0), 0);
            EXPECT_EQ(Zk_Set_Parameters(handle, 14, delay % 2, nullptr, 1, 0), 0);
        }
    });
    for (int i = 0; i < 300; ++i) {
        double frequency = 40000, period = 0;
        ASSERT_EQ(Zk_Config_Timing_Acquisition(handle, &frequency, &period), 0);
        // Two entries of 25 us and a delay of 0 to 99 us, on the timer's grid.
        EXPECT_GE(frequency, 1e6 / 149 * 0.99);
        EXPECT_LE(frequency, 1e6 / 50 * 1.01);
    }
    done.store(true);
    setter.join();
    EXPECT_EQ(Zk_Close_Driver(handle), 0);
}

// A state query of a streaming module that was unplugged answers "occupied"
// and leaves the device to report the loss itself.
TEST_F(Weno82Threads, a_state_query_leaves_an_unplugged_streaming_module_open) {
    use_standard_modules();
    const unsigned int handle = open("A1");
    configure(handle, {{0, 0}}, 1000);
    ASSERT_EQ(Zk_Start_Acquisition(handle, 2), 0);
    const std::vector<zk_u32> before = drain(handle, 50);
    ASSERT_EQ(zk_sim_remove_device("W1"), ZK_SIM_OK);
    for (int i = 0; i < 40; ++i) EXPECT_EQ(state_of("A1"), 2.0);

    // What was taken is handed out, then 104: records may have been lost.
    std::vector<zk_u32> samples(100000);
    int received = 0, count = 0, code = 0;
    for (int i = 0; i < 10000 && code == 0; ++i) {
        code = Zk_Get_Buffer_Data(handle, samples.data(), static_cast<unsigned int>(samples.size()), &received);
        if (code == 0 && received == 0) std::this_thread::yield();
    }
    EXPECT_EQ(code, code_of("Zk_Get_Buffer_Data", 104));
    EXPECT_EQ(Zk_Get_Buffer_Status(handle, &count), code_of("Zk_Get_Buffer_Status", 104));
    EXPECT_EQ(Zk_Stop_Acquisition(handle), code_of("Zk_Stop_Acquisition", 104));
    EXPECT_EQ(Zk_Close_Driver(handle), 0);
    EXPECT_EQ(state_of("A1"), 0.0);
}

} // namespace
