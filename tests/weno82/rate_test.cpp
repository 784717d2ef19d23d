// The rate a WENO-82 module is told to stream at, read off the module's own
// sampling timer: the rate Zk_Config_Timing_Acquisition hands back is the one
// the module's records come at, and handed in again it stays.
#include <string>
#include <utility>
#include <vector>

#include "core/channel_codes.h"
#include "weno82_fixture.h"
#include "../support/wait_until.h"

using channel_code::counter_code;
using channel_code::port_code;

namespace {

using Entries = std::vector<std::pair<zk_u32, zk_u32>>;
using Weno82Rates = Weno82Test;

constexpr double timer_clock_hz = 2e6; // one tick of the sampling timer: 500 ns

struct RowParameter {
    unsigned id;
    double value, usual;
};

TEST_F(Weno82Rates, the_rate_handed_back_is_the_rate_of_the_modules_timer) {
    struct Row {
        const char* name;
        const char* alias; // "A1": 8 inputs, "A2": 16 inputs
        Entries list;
        std::vector<RowParameter> parameters; // set for the row, then back to the type's value
        double asked;
        double expected; // the rate handed back: the timer's clock over whole ticks
    };
    const Entries eight_r0 = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}};
    Entries sixteen_counter_port;
    for (zk_u32 input = 0; input < 16; ++input) sixteen_counter_port.push_back({input, 0});
    sixteen_counter_port.push_back({counter_code(0), 0});
    sixteen_counter_port.push_back({port_code(0), 0});
    const Row rows[] = {
        {"below the slowest: the timer's longest count", "A1", {{0, 0}}, {}, 10, timer_clock_hz / 65535},
        {"at the slowest the family names", "A1", {{0, 0}}, {}, 30.5, timer_clock_hz / 65535},
        {"between two timer counts", "A1", {{0, 0}}, {}, 3000, timer_clock_hz / 666},
        {"a whole count", "A1", {{0, 0}}, {}, 1000, 1000},
        {"a handed-back rate a rounding error off its count", "A1", {{0, 0}}, {}, timer_clock_hz / 333,
         timer_clock_hz / 333},
        {"eight inputs: the sequence limits the rate", "A1", eight_r0, {}, 40000, 5000},
        {"slow ranges, counter and port: 111 us a sequence", "A1",
         {{0, 4}, {1, 5}, {counter_code(1), 0}, {port_code(0), 0}}, {}, 1e6, timer_clock_hz / 222},
        {"between two counts under the sequence's limit", "A1",
         {{0, 4}, {1, 5}, {counter_code(1), 0}, {port_code(0), 0}}, {}, 7777, timer_clock_hz / 257},
        {"the digital inputs during acquisition lengthen the sequence", "A1", {{0, 0}}, {{14, 1, 0}}, 1e6, 20000},
        {"a long settling delay", "A1", {{0, 4}}, {{75, 127, 3}}, 1e6, timer_clock_hz / 304},
        {"sixteen inputs, counter and port", "A2", sixteen_counter_port, {}, 1e6, timer_clock_hz / 900},
        {"sixteen inputs at the slowest", "A2", sixteen_counter_port, {}, 1, timer_clock_hz / 65535},
    };
    use_standard_modules();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string serial = row.alias == std::string("A1") ? "W1" : "W2";
        const unsigned int handle = open(row.alias);
        for (const RowParameter& p : row.parameters) ASSERT_EQ(Zk_Set_Parameters(handle, p.id, p.value, nullptr, 1, 0), 0);
        configure(handle, row.list);
        const double rate = timing(handle, row.asked);
        EXPECT_DOUBLE_EQ(rate, row.expected) << row.asked << " Hz asked";
        EXPECT_EQ(timing(handle, rate), rate) << "handed in again";

        // The module's clock slowed (or sped up) to about 100 records a
        // second of host time: its queue lasts many seconds, so that a late
        // driver thread never overflows it before the stop.
        set_model(serial, "clock_scale", 100 / rate);
        ASSERT_EQ(Zk_Start_Acquisition(handle, 2), 0);
        ASSERT_TRUE(wait_until([&] { return model(serial, "streaming") == 1; }, "the stream's start"));
        // A record a sequence, one each time the timer runs out between sequences:
        // the rate is exact to the timer's 500 ns tick.
        EXPECT_DOUBLE_EQ(model(serial, "record_rate"), rate) << rate << " Hz handed back";
        EXPECT_EQ(Zk_Stop_Acquisition(handle), 0);
        for (const RowParameter& p : row.parameters) EXPECT_EQ(Zk_Set_Parameters(handle, p.id, p.usual, nullptr, 1, 0), 0);
        EXPECT_EQ(Zk_Close_Driver(handle), 0);
    }
}

} // namespace
