// The rate the WENO-9322 is told to sample at, measured on the module's own
// clock: the rate Zk_Config_Timing_Acquisition hands back is the one its
// frames come at, and handed in again it stays.
#include <cmath>
#include <utility>
#include <vector>

#include "weno9_fixture.h"
#include "../support/wait_until.h"

namespace {

using List = std::vector<std::pair<zk_u32, zk_u32>>;
using Weno9Rates = Weno9Test;

constexpr double samples_per_block = 512;
// Blocks the measurement waits for: far fewer than the host's queue holds,
// enough frames that one period off by a part in 10^4 moves the last of them
// by more than half a frame.
constexpr double measured_blocks = 100;

TEST_F(Weno9Rates, the_rate_handed_back_is_the_rate_the_modules_frames_come_at) {
    struct Row {
        const char* name;
        List list;
        double asked;
        double expected; // the module's clock over a whole divider
    };
    const List one = {{0, 0}};
    const List three = {{3, 0}, {0, 2}, {1, 1}};
    const List four = {{2, 1}, {0, 0}, {3, 3}, {1, 2}};
    const Row rows[] = {
        {"above the fastest", one, 1e6, 800000},
        {"the fastest, four inputs", four, 800000, 800000},
        {"between the two fastest dividers", three, 500000, 800000},
        {"between two dividers", three, 250000, 800000.0 / 3},
        {"between two slow dividers", four, 7777.7, 800000.0 / 102},
        {"a handed-back rate a rounding error off its divider", one, 800000.0 / 97, 800000.0 / 97},
        {"at the slowest", three, 3125, 3125},
        {"below the slowest", four, 1000, 3125},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        use_module();
        set_model("manual_clock", 1);
        const unsigned int handle = open_module();
        configure(handle, row.list);
        const double rate = timing(handle, row.asked);
        EXPECT_DOUBLE_EQ(rate, row.expected) << row.asked << " Hz asked";
        EXPECT_EQ(timing(handle, rate), rate) << "handed in again";

        ASSERT_EQ(Zk_Start_Acquisition(handle, 2), 0);
        // The acquisition thread starts the stream; the module's clock stands still meanwhile.
        ASSERT_TRUE(wait_until([] { return model("streaming") == 1; }, "the stream's start"));
        // Frame f is taken at the start + f periods; a block is whole with its last sample.
        const double start_us = model("module_time_us");
        const double period_us = 1e6 / rate;
        const double channels = double(row.list.size());
        const double last_frame = std::floor((measured_blocks * samples_per_block - 1) / channels);
        // Half a period before the last frame of the block the count would be that block's.
        set_model("advance_us", last_frame * period_us - period_us / 2);
        EXPECT_EQ(model("blocks_produced"), measured_blocks - 1) << rate << " Hz handed back, a frame early";
        set_model("advance_us", period_us);
        EXPECT_EQ(model("blocks_produced"), measured_blocks) << rate << " Hz handed back, a frame late";
        // Each move of the clock keeps whole nanoseconds.
        EXPECT_NEAR(model("module_time_us") - start_us, (last_frame + 0.5) * period_us, 0.003);
        Zk_Stop_Acquisition(handle); // the run may have ended waiting for a read the clock never filled
        EXPECT_EQ(Zk_Close_Driver(handle), 0);
    }
}

} // namespace
