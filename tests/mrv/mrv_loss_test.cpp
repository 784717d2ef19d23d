// An overrun of the paged sample memory on a card clock the test moves: the
// driver hands out exactly the scans before the first one the MPU wrote over
// and then reports error 104, and the virtual card's own counts agree.
#include <chrono>
#include <thread>

#include "mrv_fixture.h"

namespace {

class MrvLoss : public MrvTest {
protected:
    // Waits (watchdog: 10 s) until the card's model key reaches value.
    void await_model(const std::string& key, double value) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (model(key) != value) {
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << key << " never became " << value;
                std::abort();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    // Reads until the buffer calls report a failure (watchdog: 10 s); returns its code.
    int drain_until_failure(unsigned int handle, std::vector<zk_u32>& samples) {
        std::vector<zk_u32> block(4096);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            int received = 0;
            const int result = Zk_Get_Buffer_Data(handle, block.data(), zk_u32(block.size()), &received);
            if (result != 0) return result;
            samples.insert(samples.end(), block.begin(), block.begin() + received);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return 0;
    }
};

// A 256-byte card (128 one-word scans) at 100 scans a second: the driver's
// poll stalls on the address's low byte for longer than the memory lasts
// (1.28 s), and while it waits the card runs `scans` more scans on its own
// clock. The slow rate keeps the driver's overrun watch (host time) quiet
// while the card's clock stands still between the steps.
TEST_F(MrvLoss, an_overrun_hands_out_exactly_the_scans_before_the_first_one_written_over) {
    const std::vector<Channel> list = {input(7)};
    const double period_us = 10000;
    constexpr double memory_words = 128;
    for (const int scans : {129, 256, 300}) {
        SCOPED_TRACE(scans);
        install({{0x141, "a", "signal: self-describing, manual_clock: 1, init_time_us: 0"}});
        const unsigned int handle = open("a");
        for (int code : configure(handle, list)) ASSERT_EQ(code, 0);
        timing(handle, 100);
        ASSERT_EQ(Zk_Start_Acquisition(handle, 2), 0);
        set_model("advance_us", 20 * period_us);
        const double before = model("run_scans");
        ASSERT_GT(before, 2);
        // Everything the card wrote so far, but scan 0 (the first frame is dropped).
        std::vector<zk_u32> samples = collect(handle, size_t(before) - 1);
        ASSERT_EQ(samples.size(), size_t(before) - 1);
        EXPECT_EQ(model("first_lost_scan"), -1);

        set_model("stall_ms", 3000);
        set_model("stall_count", 1);
        await_model("stall_count", 0); // the poll waits ahead of its read
        set_model("advance_us", scans * period_us);
        const double written = model("run_scans") - before;
        EXPECT_GE(written, scans);

        EXPECT_EQ(drain_until_failure(handle, samples), 9104);
        // The first scan written over is the first the driver had not read.
        EXPECT_EQ(model("first_lost_scan"), before);
        EXPECT_EQ(double(samples.size()), model("first_lost_scan") - 1);
        EXPECT_TRUE(frames_in_order(samples, list));
        EXPECT_EQ(model("lost_words"), written - memory_words);
        int count = 0;
        EXPECT_EQ(Zk_Get_Buffer_Status(handle, &count), 10104);
        EXPECT_EQ(Zk_Stop_Acquisition(handle), 37104);
        EXPECT_EQ(Zk_Close_Driver(handle), 0);
    }
}

} // namespace
