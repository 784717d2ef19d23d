// Bad input from callers and from the module: a clear code, nothing sent
// that should not be, and the device still usable.
#include <cmath>
#include <thread>

#include "core/channel_codes.h"
#include "support/error_code.h"
#include "weno82_fixture.h"
#include "../support/wait_until.h"

using channel_code::counter_code;
using channel_code::port_code;

namespace {

using namespace std::chrono_literals;

// Every test here starts with A1 open as handle and A2 open as wide, then clears the logs, so any
// host write checked later can only come from the test's own calls.
class Weno82BadInput : public Weno82Test {
protected:
    void SetUp() override {
        Weno82Test::SetUp();
        use_standard_modules();
        handle = open("A1");
        wide = open("A2");
        clear_logs();
    }

    unsigned int handle = 0;
    unsigned int wide = 0;
};

TEST_F(Weno82BadInput, channel_entries_outside_the_module_are_refused) {
    // Each row places one entry at position index of a list count entries long and gives the code
    // expected. The zero rows hold the largest value accepted for a kind, and the non-zero rows
    // the first value past it: input 7 with 5 passes, input 8 or a second value of 6 do not, and
    // index 9 of 10 passes while 10 of 11 and 1 of 1 do not.
    struct Case {
        zk_u32 param0, param1, index, count;
        int result;
    } cases[] = {
        {7, 5, 0, 1, 0},
        {8, 0, 0, 1, 3107},
        {3, 6, 0, 1, 3108},
        {counter_code(1), 0xFFFF, 0, 1, 0},
        {counter_code(2), 0, 0, 1, 3107},
        {counter_code(1), 70000, 0, 1, 3108},
        {port_code(0), 99, 0, 1, 0},
        {port_code(1), 0, 0, 1, 3107},
        {channel_code::timer, 0, 0, 1, 3107},
        {0xFFFFFFFF, 0, 0, 1, 3107},
        {0, 0, 9, 10, 0},
        {0, 0, 10, 11, 3109},
        {0, 0, 1, 1, 3106},
    };
    for (const Case& c : cases) {
        // The trace names the row in any failure, since every row runs in the same loop.
        SCOPED_TRACE(testing::Message() << c.param0 << "/" << c.param1 << " at " << c.index << " of " << c.count);
        EXPECT_EQ(Zk_Config_Acquisition(handle, c.param0, c.param1, c.index, c.count), c.result);
    }
    // The wide module takes input 15 and position 17 of 18. Input 16 and position 18 of 19 fail
    // with the codes A1 gives for its own limits, so both limits depend on the module.
    EXPECT_EQ(Zk_Config_Acquisition(wide, 15, 5, 17, 18), 0);
    EXPECT_EQ(Zk_Config_Acquisition(wide, 15, 5, 18, 19), 3109);
    EXPECT_EQ(Zk_Config_Acquisition(wide, 16, 0, 0, 1), 3107);
    // Checking entries, whether accepted or refused, wrote nothing to W1, so configuration stays
    // on the host until a start or reading uses it.
    EXPECT_TRUE(host_writes("W1").empty());
}

TEST_F(Weno82BadInput, starts_that_cannot_work_send_nothing) {
    configure(handle, {{0, 0}});
    // Modes 0 and 3 are refused outright; mode 2 is refused only because configure was given no
    // frequency.
    for (const unsigned int mode : {0u, 3u}) EXPECT_EQ(Zk_Start_Acquisition(handle, mode), 34102) << mode;
    EXPECT_EQ(Zk_Start_Acquisition(handle, 2), 34105) << "no frequency";

    // Nine analog entries fit a sequence of ten, but not the record's eight positions.
    std::vector<std::pair<zk_u32, zk_u32>> nine;
    // i % 8 gives inputs 0 to 7 and then 0 again, so every entry passes the per-entry checks and
    // only the start and the reading can refuse the list.
    for (zk_u32 i = 0; i < 9; ++i) nine.push_back({i % 8, 0});
    configure(handle, nine, 1000);
    EXPECT_EQ(Zk_Start_Acquisition(handle, 2), 34109);
    zk_u32 values[9];
    EXPECT_EQ(Zk_Get_SingleAcquisition(handle, values, 9), 21109);
    EXPECT_TRUE(host_writes("W1").empty());

    double frequency = 0, period = 0;
    // Both values are zero, so neither a rate nor a period is given.
    EXPECT_EQ(Zk_Config_Timing_Acquisition(wide, &frequency, &period), 7) << "neither given";
    frequency = 1000;
    // Only the last three digits are compared: wide has no list, and the reason must be the same
    // 103 a single reading gives without one.
    EXPECT_EQ(Zk_Config_Timing_Acquisition(wide, &frequency, &period) % 1000, 103) << "no list";
}

TEST_F(Weno82BadInput, delays_outside_0_to_127_are_refused_and_keep_the_old_value) {
    // The rows run in order on one handle. kept is what a read must return after the set, so a
    // refused set must leave the earlier value, such as the 3 that id 75 holds after open.
    struct Case {
        int id;
        double value;
        int result;
        double kept;
    } cases[] = {
        {75, 128, 33011, 3}, {75, -1, 33011, 3}, {71, 300, 33011, 0}, {76, 127, 0, 127}, {72, 0, 0, 0},
        {14, NAN, 33011, 0}, {0, INFINITY, 33011, 0}, {14, -1e308, 33011, 0}, {0, 0.5, 33011, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.id << " := " << c.value);
        EXPECT_EQ(Zk_Set_Parameters(handle, c.id, c.value, nullptr, 1, 0), c.result);
        // Starting at -5 makes a read that writes nothing fail the kept check.
        double number = -5;
        int type = 0;
        ASSERT_EQ(Zk_Get_Parameters(handle, c.id, &number, nullptr, &type), 0);
        EXPECT_EQ(number, c.kept);
    }
    // After refusing 0.5 and NaN, id 14 takes 1, so only whole numbers pass for it.
    EXPECT_EQ(Zk_Set_Parameters(handle, 14, 1, nullptr, 1, 0), 0) << "a switch takes any whole number";
    // The module has no interval timer.
    double frequency = 100, period = 0;
    EXPECT_EQ(Zk_Config_IRQTimer(handle, &frequency, &period), 6003);
}

// Each fault is set on W1 for one exchange. The read fails with 15900 and a message naming the
// export and the cause. The next read, with di changed to 2, must return 2, which shows the failed
// exchange left nothing behind.
TEST_F(Weno82BadInput, a_failed_exchange_is_reported_and_the_next_one_works) {
    struct Case {
        const char* fault;
        double value;
        const char* text;
    } cases[] = {
        {"drop_next_reply", 1, "simple_request can't read"},
        {"cut_next_reply", 20, "simple_request can't read"},
        {"wrong_next_reply", 1, "simple_request wrong reply command"},
        {"delay_next_reply_ms", 150, "simple_request can't read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        set_model("W1", "di", 1);
        set_model("W1", c.fault, c.value);
        zk_u32 value = 9;
        EXPECT_EQ(Zk_Get_DI(handle, 0, &value, 1), 15900);
        EXPECT_EQ(error_message(15900), std::make_pair(std::string("Zk_Get_DI"), std::string(c.text)));
        set_model("W1", "di", 2);
        EXPECT_EQ(Zk_Get_DI(handle, 0, &value, 1), 0);
        EXPECT_EQ(value, 2u);
    }
}

TEST_F(Weno82BadInput, readings_during_a_stream_are_refused_without_touching_the_module) {
    configure(handle, {{0, 0}}, 1000);
    ASSERT_EQ(Zk_Start_Acquisition(handle, 2), 0);
    // The stream's own requests are written by then.
    ASSERT_TRUE(wait_until([&] { return model("W1", "streaming") == 1; }, "the stream's start"));
    clear_logs();
    zk_u32 values[1];
    // While streaming, each call is refused with a code ending in 100, and none of them writes to
    // W1.
    EXPECT_EQ(Zk_Get_SingleAcquisition(handle, values, 1), 21100);
    EXPECT_EQ(Zk_Get_DI(handle, 0, values, 1), 15100);
    EXPECT_EQ(Zk_Config_Acquisition(handle, 0, 0, 0, 1), 3100);
    EXPECT_EQ(error_code_of([&] { info_text(handle); }), 100);
    EXPECT_TRUE(host_writes("W1").empty());
    // The refusals leave the stream in a state the stop can still end cleanly.
    EXPECT_EQ(Zk_Stop_Acquisition(handle), 0);
}

} // namespace
