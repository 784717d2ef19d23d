// A streaming WENO-9322 while other threads list, look up and use it, and a
// close from another thread while it streams.
#include <atomic>
#include <thread>

#include <gmock/gmock.h>

#include "core/call_numbers.h"
#include "support/parallel_calls.h"
#include "support/wait_until.h"
#include "support/watchdog.h"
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

// Starts and stops from the module's own callback are refused before they
// wait for anything, also while another thread stops the module and joins
// that callback: they never wait for the stop that waits for them.
TEST_F(Weno9Threads, starts_and_stops_from_its_callback_are_refused_while_another_thread_stops) {
    use_module();
    const unsigned int handle = open_module();
    configure(handle, {{0, 0}}, 50000);
    ASSERT_EQ(Zk_Start_Acquisition(handle, 2), 0);
    struct Callback {
        unsigned int handle = 0;
        std::atomic<bool> arrived{false}, stopping{false};
        std::atomic<int> calls{0}, unexpected{0};
    } state;
    state.handle = handle;
    auto callback = [](zk_u32, void* user, zk_u32*, zk_u32) {
        Callback& c = *static_cast<Callback*>(user);
        if (c.arrived.exchange(true)) return;
        // Calls on until well after the stop began on the other thread.
        for (int after_stop = 0; after_stop < 2000; after_stop += c.stopping.load() ? 1 : 0) {
            for (const int code : {Zk_Start_Acquisition(c.handle, 2), Zk_Stop_Acquisition(c.handle)})
                if (code % 1000 != 100) ++c.unexpected;
            ++c.calls;
        }
    };
    ASSERT_EQ(Zk_Start_Buffer_Data_Request(handle, callback, -1, 100, &state), 0);
    wait_until([&] { return state.arrived.load(); }, "the first callback");
    {
        Watchdog watchdog("a stop while its callback starts and stops");
        state.stopping.store(true);
        EXPECT_EQ(Zk_Stop_Acquisition(handle), 0);
    }
    EXPECT_EQ(state.unexpected.load(), 0);
    EXPECT_GE(state.calls.load(), 2000);
    EXPECT_EQ(Zk_Stop_Acquisition(handle) % 1000, 101);
    EXPECT_EQ(model("streaming"), 0);
}

} // namespace
