// The rate rule: a clock divided by a whole number, and every family's
// sampling rate built on it. A rate handed back lies within the family's
// limits, is one its hardware runs at, and is handed back unchanged when
// asked for again.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/channel_codes.h"
#include "core/clock_divider.h"
#include "core/generic_device.h"
#include "devices/pci/pci_card_table.h"
#include "devices/pci/pci_registers.h"
#include "devices/usb/usb_model_table.h"

using channel_code::counter_code;
using channel_code::port_code;

namespace {

// NaN and infinity are passed as requested rates to exercise the fallback dividers.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();
// The upper divider limit used for 24-bit dividers, 16777215.
constexpr zk_u32 largest_24_bits = 0xFFFFFF;

// clock_divider returns the largest divider whose rate is at or above the requested rate, kept
// within its limits. For example, 25e6 / 70000 = 357.14, which truncates to 357 and gives 70028
// Hz. A quotient a rounding error short of a whole number must still count as that number. NaN,
// zero and negative rates take the largest divider, infinity takes the smallest, and when the
// limits cross the largest wins.
TEST(ClockDivider, gives_the_divider_at_or_above_the_rate_within_its_limits) {
    struct Row {
        const char* what;
        double clock, frequency;
        zk_u32 min_divider, max_divider, divider;
    };
    const Row rows[] = {
        {"a whole quotient", 25e6, 100000, 1, largest_24_bits, 250},
        {"a quotient truncated", 25e6, 70000, 1, largest_24_bits, 357},
        {"a quotient a rounding error below a whole number", 800000, 800000.0 / 97, 1, 256, 97},
        {"slower than the slowest divider", 25e6, 1, 1, largest_24_bits, largest_24_bits},
        {"faster than the fastest divider", 25e6, 1e9, 250, largest_24_bits, 250},
        {"faster than the clock", 800000, 1e6, 1, 256, 1},
        {"a rate no integer holds the quotient of", 25e6, 1e-300, 1, largest_24_bits, largest_24_bits},
        {"infinity: the fastest", 25e6, infinity, 250, largest_24_bits, 250},
        {"NaN: the slowest", 25e6, nan, 250, largest_24_bits, largest_24_bits},
        {"zero: the slowest", 2e6, 0, 1, 0xFFFF, 0xFFFF},
        {"negative: the slowest", 2e6, -1, 1, 0xFFFF, 0xFFFF},
        {"limits that cross: the slowest wins", 25e6, 100000, 400, 300, 300},
    };
    for (const Row& row : rows)
        EXPECT_EQ(clock_divider(row.clock, row.frequency, row.min_divider, row.max_divider), row.divider) << row.what;
}

TEST(ClockDivider, limits_from_rates_keep_the_rate_between_them) {
    EXPECT_EQ(divider_not_faster_than(25e6, 100000), 250u);
    EXPECT_EQ(divider_not_faster_than(25e6, 1e6 / 53), 1325u); // 53 us exactly
    EXPECT_EQ(divider_not_faster_than(25e6, 1e6 / 53.5), 1338u); // 53.52 us, not 53.48
    EXPECT_EQ(divider_not_faster_than(25e6, infinity), 1u);
    EXPECT_EQ(divider_not_faster_than(25e6, 0), std::numeric_limits<zk_u32>::max());
    EXPECT_EQ(divider_not_slower_than(25e6, 1.5, largest_24_bits), 16666666u);
    EXPECT_EQ(divider_not_slower_than(2e6, 30.5, 0xFFFF), 0xFFFFu);
    EXPECT_EQ(divider_not_slower_than(25e6, 25e6 / 16777215, largest_24_bits), largest_24_bits);
    EXPECT_EQ(divider_not_slower_than(25e6, 1e9, largest_24_bits), 1u);
    EXPECT_EQ(divider_not_slower_than(25e6, nan, largest_24_bits), largest_24_bits);
}

// A rate handed back, or its period, selects the divider it came from.
TEST(ClockDivider, every_divider_survives_its_rate_and_its_period) {
    for (const double clock : {25e6, 2e6, 800000.0, 1000.0}) {
        std::vector<zk_u32> dividers;
        for (zk_u32 d = 1; d <= 5000; ++d) dividers.push_back(d);
        for (zk_u32 d = largest_24_bits - 5000; d <= largest_24_bits; ++d) dividers.push_back(d);
        for (const zk_u32 d : dividers) {
            const double rate = clock / d;
            ASSERT_EQ(clock_divider(clock, rate, 1, largest_24_bits), d) << clock << " Hz / " << d;
            ASSERT_EQ(clock_divider(clock, 1 / (1 / rate), 1, largest_24_bits), d) << clock << " Hz / " << d;
            ASSERT_EQ(clock_divider(clock, 1 / (d / clock), 1, largest_24_bits), d) << clock << " Hz / " << d;
        }
    }
}

// ---- every family's rule

using Entries = std::vector<std::pair<zk_u32, zk_u32>>;

// clock, slowest and fastest are the reference values the family test checks every rate the device
// hands back against.
struct Family {
    const char* name;
    std::function<std::unique_ptr<GenericDevice>()> make;
    double clock;            // the hardware's rates are clock / a whole number
    double slowest, fastest; // the family's limits
};

// The factory builds a PCI card from the maker's vendor id and the given device id.
std::function<std::unique_ptr<GenericDevice>()> pci_card(zk_u32 device_id) {
    return [device_id] { return create_pci_card(maker_pci_vendor_id, device_id); };
}

// The factory looks the model up in the USB model table and calls its factory.
std::function<std::unique_ptr<GenericDevice>()> usb_module(int vendor, int product) {
    return [vendor, product] { return find_usb_model(usb_model_table, vendor, product)->factory(); };
}

// Each entry is a channel code and a second value passed to configure_channel. The parameters are
// set on the device before any channel is configured.
struct List {
    const char* what;
    Entries entries;
    std::vector<std::pair<int, double>> parameters = {};
};

struct FamilyLists {
    Family family;
    std::vector<List> lists;
};

// The table is built once, on first use, and shared by every test that calls this function.
const std::vector<FamilyLists>& families() {
    static const std::vector<FamilyLists> all = {
        {{"MRV-4267AL", pci_card(0x147), 2e6, 30.5, 100000},
         {{"one input", {{0, 0}}}, {"inputs across groups, a counter", {{0, 0}, {8, 5}, {17, 2}, {counter_code(0), 7}}},
          {"the longest delays", {{0, 5}, {8, 4}, {16, 3}}, {{70, 127}, {75, 127}, {76, 127}, {74, 127}}}}},
        {{"MRV-4657AS", pci_card(0x142), 2e6, 30.5, 10000}, {{"two inputs", {{0, 0}, {1, 1}}}}},
        {{"MRV-4367AL", pci_card(0x151), 2e6, 30.5, 100000},
         {{"four inputs averaged", {{0, 0}, {1, 0}, {2, 0}, {3, 0}}, {{131, 1}}}}},
        {{"MRV-4267CS", pci_card(0x242), 25e6, 1.5, 100000},
         {{"the scan number", {{channel_code::timer, 0}}},
          {"the card manual's list",
           {{0, 0}, {8, 0x85}, {counter_code(1), 1000}, {port_code(0), 0}, {channel_code::timer, 0}}},
          {"a scan slower than the slowest rate", {{0, 0}}, {{71, 1e6}}},
          {"a scan of a fractional time", {{0, 0}, {9, 1}}, {{70, 2.3}, {72, 0.7}}}}},
        {{"MRH-4552", pci_card(0x101), 1000, 1000.0 / 255, 1000},
         {{"a port and the timer", {{port_code(0), 0}, {channel_code::timer, 0}}}}},
        {{"MRK-4959C", pci_card(0x210), 25e6, 25e6 / largest_24_bits, 100000},
         {{"three counters and the port",
           {{counter_code(0), 0}, {counter_code(1), 0}, {counter_code(2), 0}, {port_code(0), 0}}}}},
        {{"MRK-4262C", pci_card(0x214), 1000, 1000.0 / 255, 1000},
         {{"a counter and the timer", {{counter_code(0), 0}, {channel_code::timer, 0}}}}},
        {{"WENO-8257CA", usb_module(maker_usb_vendor_id, 0x9142), 2e6, 30.5, 40000},
         {{"one input", {{0, 0}}}, {"inputs of every range", {{0, 0}, {1, 1}, {2, 2}, {3, 3}}}}},
        {{"WENO-9322", usb_module(maker_usb_vendor_id, 0x919F), 800000, 3125, 800000},
         {{"one input", {{0, 0}}}, {"every input", {{3, 1}, {0, 0}, {2, 3}, {1, 2}}}}},
    };
    return all;
}

// The requests reach below, between, on and above every family's limits, including extreme values
// and infinity.
const double requests[] = {1e-9, 0.5, 1, 1.4901, 1.5, 3, 3.92, 4, 30.5, 31, 99.9,  333.3,  1000, 1000.5, 3125,
                           7777.7, 18867.9, 31250, 40000, 70000, 1e5, 3e5, 8e5, 1e6, 1e12, infinity};

// Each request is set, and the rate handed back is then set again. That second result must be the
// same, lie within the family's limits, and equal the clock divided by a whole number within a
// relative 1e-6.
TEST(FamilyRateRules, hand_back_a_rate_of_the_hardware_within_the_limits_that_comes_back_unchanged) {
    for (const FamilyLists& each : families()) {
        for (const List& list : each.lists) {
            SCOPED_TRACE(std::string(each.family.name) + ", " + list.what);
            const std::unique_ptr<GenericDevice> device = each.family.make();
            ASSERT_TRUE(device);
            // Type 1 sets only the number, so the text is left alone.
            for (const auto& [id, value] : list.parameters) device->set_parameter(id, value, nullptr, 1);
            const int count = static_cast<int>(list.entries.size());
            // Each channel is configured with its position in the list and the list's length.
            for (int i = 0; i < count; ++i)
                device->configure_channel(list.entries[i].first, list.entries[i].second, static_cast<zk_u32>(i), count);
            for (const double request : requests) {
                double handed_back = request;
                device->set_sampling_frequency(&handed_back);
                double again = handed_back;
                device->set_sampling_frequency(&again);
                EXPECT_EQ(again, handed_back) << request << " Hz";
                EXPECT_GE(handed_back, each.family.slowest) << request << " Hz";
                EXPECT_LE(handed_back, each.family.fastest) << request << " Hz";
                // For example, MRH-4552 handing back 1000 / 255 Hz gives 1000 divided by that
                // rate, 255.
                const double divider = each.family.clock / handed_back;
                EXPECT_NEAR(divider, std::round(divider), 1e-6 * divider) << request << " Hz: not the clock's";
            }
        }
    }
}

} // namespace
