// The rules every family shares: the base check of channel entries against
// the information items, and the pause of an acquisition body that a stop ends.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "core/channel_codes.h"
#include "core/information_items.h"
#include "support/error_code.h"
#include "support/fake_device.h"

namespace {

using namespace std::chrono_literals;

// 4 inputs with 3 ranges, 2 counters and 1 port in the list, at most 6 entries.
class DescribedDevice : public FakeDevice {
public:
    static constexpr DescriptorRow items[] = {
        {item::analog_inputs, 4, "", parameter_has_number}, {item::input_ranges, 3, "", parameter_has_number},
        {item::scan_counters, 2, "", parameter_has_number}, {item::scan_ports, 1, "", parameter_has_number},
        {item::max_channels, 6, "", parameter_has_number},  descriptor_end,
    };
    DescribedDevice() { register_info(items); }
};

TEST(ChannelEntries, are_checked_against_the_information_items) {
    struct Case {
        const char* what;
        zk_u32 param0, param1;
        int count;
        int expected;
    };
    const Case cases[] = {
        {"last input, last range", 3, 2, 6, 0},
        {"input past the last", 4, 0, 1, 107},
        {"range past the last", 0, 3, 1, 108},
        {"last counter, any setting", channel_code::first_counter + 1, 0xFFFFFFFF, 1, 0},
        {"counter past the last", channel_code::first_counter + 2, 0, 1, 107},
        {"the port", channel_code::first_port, 0, 1, 0},
        {"port past the last", channel_code::first_port + 1, 0, 1, 107},
        {"the timer is no list entry here", channel_code::timer, 0, 1, 107},
        {"beyond every range", channel_code::timer + 1, 0, 1, 107},
        {"a list too long", 0, 0, 7, 109},
    };
    const DescribedDevice device;
    for (const Case& c : cases)
        EXPECT_EQ(error_code_of([&] { device.check_channel_entry(c.param0, c.param1, c.count); }), c.expected) << c.what;

    // Without the items a device offers no input, counter or port, and no limit of its own.
    const FakeDevice bare;
    EXPECT_EQ(error_code_of([&] { bare.check_channel_entry(0, 0, 1); }), 107);
    EXPECT_EQ(bare.info_number(item::max_channels), 0.0);
}

// A body that pauses for an hour between passes.
class PausingDevice : public FakeDevice {
public:
    void acquisition_body() override {
        body_running = true;
        while (pause_unless_stopped(1h)) ++passes;
        body_running = false;
    }
    std::atomic<int> passes{0};
};

TEST(BodyPause, a_stop_ends_the_pause_at_once) {
    PausingDevice device;
    device.open();
    device.configure_channel(0, 0, 0, 1);
    double frequency = 1000;
    device.set_sampling_frequency(&frequency);
    device.start_acquisition(acquisition_timed);
    while (!device.body_running) std::this_thread::yield();
    auto stopped = std::async(std::launch::async, [&] { device.stop_acquisition(); });
    ASSERT_EQ(stopped.wait_for(60s), std::future_status::ready) << "the stop waits for the pause";
    EXPECT_EQ(device.passes.load(), 0);
    EXPECT_FALSE(device.body_running);
}

} // namespace
