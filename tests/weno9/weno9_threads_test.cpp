// A streaming WENO-9322 while other threads list, look up and use it, and a
// close from another thread while it streams.
#include <thread>

#include <gmock/gmock.h>

#include "core/call_numbers.h"
#include "support/parallel_calls.h"
#include "weno9_fixture.h"

namespace {

using Weno9Threads = Weno9Test;

TEST_F(Weno9Threads, the_calls_the_header_allows_together_run_together) {
    use_module();
    const unsigned int handle = open_module();
    const std::vector<std::pair<zk_u32, zk_u32>> list = {{2, 1}, {0, 0}};
    configure(handle, list, 50000);
    ASSERT_EQ(Zk_Start_Acquisition(handle, 2), 0);

    std::vector<ParallelCall> calls = library_calls({"W9"});
    calls.push_back(port_reads(handle));
    calls.push_back({"outputs", [handle] {
                         const zk_u32 value = 3;
                         return Zk_Set_DO(handle, 0, &value, 1);
                     }});
    calls.push_back({"single readings", [handle] {
                         zk_u32 values[2] = {};
                         const int result = Zk_Get_SingleAcquisition(handle, values, 2);
                         // The inputs of the list, at the ranges the run set.
                         return result != 0 ? result : (values[0] >> 12 == (2u << 2 | 1u) && values[1] >> 12 == 0u) ? 0 : -1;
                     }});
    calls.push_back({"buffer status", [handle] {
                         int count = 0;
                         return Zk_Get_Buffer_Status(handle, &count);
                     }});

    const ParallelRun run = run_in_parallel(calls, {handle}, 2 * 50000);
    EXPECT_THAT(run.failures, ::testing::IsEmpty());
    const std::vector<zk_u32>& samples = run.samples.at(handle);
    expect_frames(std::vector<zk_u32>(samples.begin(), samples.begin() + 2 * 50000), list, 1);
    EXPECT_EQ(Zk_Stop_Acquisition(handle), 0);
    EXPECT_EQ(model("do"), 3);
    EXPECT_EQ(model("blocks_dropped"), 0);
}

TEST_F(Weno9Threads, a_close_from_another_thread_ends_either_mode) {
    use_module();
    for (const zk_u32 mode : {1u, 2u}) {
        SCOPED_TRACE(mode);
        const unsigned int handle = open_module();
        configure(handle, {{0, 0}, {3, 1}}, 50000);
        ASSERT_EQ(Zk_Start_Acquisition(handle, mode), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        int closed = -1;
        std::thread closer([&] { closed = Zk_Close_Driver(handle); });
        closer.join();
        EXPECT_EQ(closed, 0);
        EXPECT_EQ(model("streaming"), 0);
        EXPECT_EQ(state_of("W9"), 1.0);
    }
}

} // namespace
