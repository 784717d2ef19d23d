// An MRV card streaming while other threads list, look up and read ports,
// and a callback that asks to close its own card.
#include <atomic>
#include <future>

#include <gmock/gmock.h>

#include "core/call_numbers.h"
#include "mrv_fixture.h"
#include "support/block_recorder.h"
#include "support/error_code.h"
#include "support/parallel_calls.h"

namespace {

class MrvThreads : public MrvTest {
protected:
    const std::vector<Channel> list = {input(0), input(3, 2), counter(0)};
    // On the host's clock: the 64 KiB memory lasts the driver's overrun
    // watch eleven seconds between two polls, far beyond any pause of a busy
    // machine.
    static constexpr double frequency = 1000;

    unsigned int start(const std::string& alias) {
        const unsigned int handle = open(alias);
        for (int code : configure(handle, list)) EXPECT_EQ(code, 0);
        timing(handle, frequency);
        EXPECT_EQ(Zk_Start_Acquisition(handle, 2), 0);
        return handle;
    }
};

TEST_F(MrvThreads, the_calls_the_header_allows_together_run_together) {
    install({{0x147, "a"}, {0x141, "b"}});
    const unsigned int a = start("a");
    std::vector<ParallelCall> calls = library_calls({"a", "b"});
    calls.push_back(port_reads(a));

    const ParallelRun run = run_in_parallel(calls, {a}, list.size() * 1000);
    EXPECT_THAT(run.failures, ::testing::IsEmpty());
    EXPECT_TRUE(frames_in_order(run.samples.at(a), list));
    EXPECT_EQ(Zk_Stop_Acquisition(a), 0);
    EXPECT_EQ(model("lost_words"), 0);
    EXPECT_EQ(Zk_Close_Driver(a), 0);
}

// The card must not be released under its own acquisition thread.
TEST_F(MrvThreads, a_callback_cannot_close_its_own_card) {
    install({{0x147, "a"}});
    const unsigned int handle = start("a");
    std::promise<int> answer;
    std::atomic<bool> asked{false};
    BlockRecorder recorder(static_cast<int>(list.size()));
    recorder.on_block = [&](zk_u32) {
        if (!asked.exchange(true)) answer.set_value(Zk_Close_Driver(handle));
    };
    ASSERT_EQ(Zk_Start_Buffer_Data_Request(handle, BlockRecorder::callback, -1, 30, &recorder), 0);
    EXPECT_EQ(answer.get_future().get(), code_of("Zk_Close_Driver", 100));
    EXPECT_TRUE(recorder.wait_for_blocks(recorder.blocks() + 50)) << "the stream stopped";
    EXPECT_EQ(Zk_Stop_Acquisition(handle), 0);
    EXPECT_TRUE(frames_in_order(recorder.samples(), list));
    EXPECT_EQ(Zk_Close_Driver(handle), 0);
}

} // namespace
