// An MRH card streaming on the card's own clock, ticked in step with its
// body, while other threads change its parameters, read its ports and wait
// for interrupts.
#include <gmock/gmock.h>

#include "mrh_fixture.h"
#include "support/parallel_calls.h"

namespace {

using MrhThreads = MrhTest;

TEST_F(MrhThreads, the_calls_the_header_allows_together_run_together) {
    install({{mrh_4553c, "a", "signal: self-describing, manual_clock: 1"}, {mrh_4552, "b"}});
    const unsigned int a = open("a");
    const unsigned int b = open("b");
    judge_ticks_by_card(a);
    list(a, {port_code(0), port_code(5), channel_code::timer});
    timing(a, 1000);
    ASSERT_EQ(Zk_Start_Acquisition(a, 2), 0);
    const LockstepTicks ticks(card(0), 1000);

    std::vector<ParallelCall> calls = library_calls({"a", "b"});
    calls.push_back(port_reads(a));
    calls.push_back(port_reads(b));
    for (const unsigned int handle : {a, b}) {
        calls.push_back({"cut ports", [handle] {
                             static thread_local bool on = false;
                             on = !on;
                             return set_parameter(handle, 280, on ? 1 : 0);
                         }});
        calls.push_back({"direction", [handle] {
                             static thread_local bool out = false;
                             out = !out;
                             return set_parameter(handle, 16, out ? 1 : 0);
                         }});
        calls.push_back({"read a parameter", [handle] {
                             double number = 0;
                             int type = 0;
                             return Zk_Get_Parameters(handle, 280, &number, nullptr, &type);
                         }});
        calls.push_back({"ports past the end", [handle] {
                             zk_u32 values[4] = {};
                             return Zk_Get_DI(handle, 3, values, 4);
                         },
                         {0, code_of("Zk_Get_DI", 5)}});
    }
    // On the card that does not stream: on a streaming one a tick that the
    // wait takes is lost to the stream and ends it (error 104).
    calls.push_back({"wait", [b] {
                         int status = 0, timed_out = 0;
                         return Zk_Wait_For_IRQ(b, 1, &status, &timed_out);
                     }});

    const ParallelRun run = run_in_parallel(calls, {a}, 3 * 500);
    EXPECT_THAT(run.failures, ::testing::IsEmpty());
    // Every frame is whole: each column from its own port, the timer's period.
    const std::vector<zk_u32>& samples = run.samples.at(a);
    for (size_t i = 0; i + 2 < samples.size(); i += 3) {
        ASSERT_EQ(samples[i] >> 5, 0u) << "frame " << i / 3;
        ASSERT_EQ(samples[i + 1] >> 5, 5u) << "frame " << i / 3;
        ASSERT_EQ(samples[i + 2], 1u) << "frame " << i / 3;
    }
    EXPECT_EQ(model("missed_ticks"), 0);
    EXPECT_EQ(ticks_lost(a), 0);
    EXPECT_EQ(Zk_Stop_Acquisition(a), 0);
    EXPECT_EQ(Zk_Close_Driver(a), 0);
    EXPECT_EQ(Zk_Close_Driver(b), 0);
}

} // namespace
