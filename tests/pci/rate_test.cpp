// The rate a card is told to scan at, measured on the card's own clock: the
// rate Zk_Config_Timing_Acquisition hands back is the one the card runs at.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <thread>
#include <string>
#include <utility>
#include <vector>

#include "support/virtual_card_test.h"

namespace {

using Entries = std::vector<std::pair<zk_u32, zk_u32>>;

class CardRates : public VirtualCardTest {
protected:
    // Waits until done holds; false after 20 s.
    static bool eventually(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return true;
    }
};

TEST_F(CardRates, the_rate_handed_back_is_the_rate_the_card_runs_at) {
    struct Row {
        const char* name;
        zk_u32 device_id;
        const char* options;
        Entries list;
        std::vector<std::pair<int, double>> parameters;
        const char* count; // what the card counts once per scan or tick
        double asked;
    };
    const Entries mrv_list = {{0, 0}, {8, 5}, {257, 0}};
    const Entries mrv4267c_list = {{0, 0}, {8, 0x85}, {257, 1000}, {768, 0}};
    const Entries mrk4959_list = {{256, 0}, {512, 0}, {768, 0}};
    const Row rows[] = {
        {"MRV-4267AL at its list's fastest", 0x147, "init_time_us: 0", mrv_list, {}, "scans", 1e6},
        {"MRV-4267AL between two dividers", 0x147, "init_time_us: 0", mrv_list, {}, "scans", 7777.7},
        {"MRV-4267AL at its slowest", 0x147, "init_time_us: 0", mrv_list, {}, "scans", 1},
        {"MRV-4267CS at its list's fastest", 0x242, "", mrv4267c_list, {}, "scans", 1e6},
        {"MRV-4267CS between two dividers", 0x242, "", mrv4267c_list, {}, "scans", 7777.7},
        {"MRV-4267CS at its slowest", 0x242, "", mrv4267c_list, {}, "scans", 1},
        {"MRV-4267CS, a scan slower than its slowest rate", 0x242, "", {{0, 0}}, {{71, 1e6}}, "scans", 1e5},
        {"MRK-4959C between two dividers", 0x210, "", mrk4959_list, {}, "records_made", 70000},
        {"MRK-4959C at its slowest", 0x210, "", mrk4959_list, {}, "records_made", 1},
        {"MRH-4552 between two periods", 0x101, "", {{512, 0}, {768, 0}}, {}, "expiries", 300},
        {"MRK-4262C at its slowest", 0x214, "", {{256, 0}, {768, 0}}, {}, "expiries", 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        install({{row.device_id, "a", std::string("manual_clock: 1") + (*row.options ? ", " : "") + row.options}});
        const unsigned int handle = open("a");
        for (const auto& [id, value] : row.parameters)
            ASSERT_EQ(Zk_Set_Parameters(handle, static_cast<unsigned int>(id), value, nullptr, 1, 0), 0);
        for (int code : configure_channels(handle, row.list)) ASSERT_EQ(code, 0);
        const double rate = timing(handle, row.asked);
        ASSERT_EQ(Zk_Start_Acquisition(handle, 2), 0);
        // The MRK-4959 starts its sampling unit on the acquisition thread.
        if (row.device_id == 0x210) {
            ASSERT_TRUE(eventually([&] { return model("run_mode") != 0; }));
        }
        // Enough scans that a rate off by a part in 10^4 would miss one,
        // fewer than the MRK-4959's memory holds.
        const double scans = std::floor(std::max(20.0, std::min(6e4, rate * 2)));
        const double before = model(row.count);
        set_model("advance_us", (scans + 0.5) * 1e6 / rate);
        const double counted = model(row.count) - before;
        EXPECT_GE(counted, scans) << rate << " Hz handed back";
        EXPECT_LE(counted, scans + 1) << rate << " Hz handed back";
        Zk_Stop_Acquisition(handle); // what an overfilled card reports is not measured here
        EXPECT_EQ(Zk_Close_Driver(handle), 0);
    }
}

} // namespace
