// The rules every family shares: the check of channel entries against a
// family's rules and its information items, and the pause of an acquisition
// body that a stop ends.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <iterator>
#include <memory>
#include <future>
#include <thread>

#include "core/channel_codes.h"
#include "core/channel_rules.h"
#include "core/device_model.h"
#include "core/information_items.h"
#include "support/error_code.h"
#include "support/fake_device.h"
#include "devices/pci/mrh/mrh_card.h"
#include "devices/pci/mrk/mrk4262_card.h"
#include "devices/pci/mrk/mrk4959_card.h"
#include "devices/pci/mrv4267c/mrv4267c_card.h"
#include "devices/usb/weno82/usb_weno82_models.h"
#include "devices/usb/weno9/usb_weno9x.h"

namespace {

using namespace std::chrono_literals;

// 4 inputs with 3 ranges, 2 counters and 1 port in the list, at most 6 entries.
class DescribedDevice : public FakeDevice {
public:
    // Registers 4 inputs, 3 ranges, 2 counters, 1 port and a limit of 6 entries, all as numbers,
    // with descriptor_end closing the table, so the checks see inputs 0 to 3, ranges 0 to 2,
    // counters first_counter and first_counter + 1, and port first_port.
    static constexpr DescriptorRow items[] = {
        {item::analog_inputs, 4, "", parameter_has_number}, {item::input_ranges, 3, "", parameter_has_number},
        {item::scan_counters, 2, "", parameter_has_number}, {item::scan_ports, 1, "", parameter_has_number},
        {item::max_channels, 6, "", parameter_has_number},  descriptor_end,
    };
    // The rows are registered in the constructor, so every instance carries them before any check
    // runs.
    DescribedDevice() { register_info(items); }
};

// Per the cases, 107 answers a code the device does not offer, 108 a range past the last, 109 a
// list longer than max_channels, and 0 an accepted entry.
TEST(ChannelEntries, are_checked_against_the_information_items) {
    struct Case {
        const char* what;
        // param0 is the channel code and param1 the range or setting that goes with it.
        zk_u32 param0, param1;
        int count;
        int expected;
    };
    // Input 3 with range 2 in a list of 6 sits exactly on every limit and passes, while one step
    // past any limit fails: input 4, range 3, counter first_counter + 2, port first_port + 1, or 7
    // entries. A counter takes any setting, even 0xFFFFFFFF.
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
    // With these rules the timer code gets 107, as its case shows.
    const ChannelRules rules; // as most families take entries
    const DescribedDevice device;
    // The same rules and device serve every case, and the case's text is printed with a failure so
    // the case can be found.
    for (const Case& c : cases)
        EXPECT_EQ(error_code_of([&] { check_channel_entry(rules, device, {c.param0, c.param1}, c.count); }), c.expected)
            << c.what;

    // Without the items a device offers no input, counter or port, and no limit of its own.
    const FakeDevice bare;
    EXPECT_EQ(error_code_of([&] { check_channel_entry(rules, bare, {0, 0}, 1); }), 107);
    // A missing item reads as 0.0 rather than failing.
    EXPECT_EQ(bare.info_number(item::max_channels), 0.0);
}

// Every family's answer to a channel-list entry, one column per family: each
// row is set as the only entry of a new device of the family.
namespace entry_answers {

using channel_code::counter_code;
using channel_code::port_code;

// Builds an MRV-4267CL with its compatibility-mode parameter at 1.0. Per the rows, the card then
// refuses ports as the MRV-4267AL does, yet still accepts the timer, a range with bit 7 set and
// lists of 35 to 128 entries, as the plain MRV-4267CL does.
std::unique_ptr<GenericDevice> mrv4267c_in_compatibility_mode() {
    auto card = make_device<PciMrv4267cl>();
    card->set_parameter(mrv4267c_compatibility_mode, 1.0, "", parameter_has_number);
    return card;
}

// A name for failure messages and a factory, so each row gets a device that no earlier row has
// touched.
struct Family {
    const char* name;
    std::unique_ptr<GenericDevice> (*make)();
};
// This order is the column order of Row::expected, so moving a family means moving its column in
// every row.
const Family families[] = {
    {"MRV-4267AL", make_device<PciMrv4267al>},  {"MRV-4267CL", make_device<PciMrv4267cl>},
    {"MRV-4267CL as AL", mrv4267c_in_compatibility_mode}, {"MRH-4552", make_device<PciMrh4552>},
    {"MRK-4959C", make_device<PciMrk4959c>},     {"MRK-4262C", make_device<PciMrk4262c>},
    {"WENO-8257A", make_device<UsbWeno8257a>},   {"WENO-9322", make_device<UsbWeno9322>},
};
// Sizes Row::expected: a row with more values than families does not compile, and a row with fewer
// gets 0, an accepted entry, for the families it leaves out.
constexpr size_t family_count = std::size(families);

// When several checks fail, the one a family makes first decides the answer. For example, "bad
// code, list of 200" gives 107 on the MRV-4267AL but 109 on the MRV-4267CL.
struct Row {
    const char* what;
    // index is the entry's position in a list of count entries. An index equal to the count gets
    // 106 wherever the code itself is accepted.
    zk_u32 param0, param1, index;
    int count;
    std::array<int, family_count> expected; // in the order of families
};

// clang-format off
const Row rows[] = {
    {"first input, first range", 0, 0, 0, 1, {0, 0, 0, 107, 107, 107, 0, 0}},
    {"input 3, range 3", 3, 3, 0, 1, {0, 0, 0, 107, 107, 107, 0, 0}},
    {"input 4", 4, 0, 0, 1, {0, 0, 0, 107, 107, 107, 0, 107}},
    {"input 7, range 5", 7, 5, 0, 1, {0, 0, 0, 107, 107, 107, 0, 107}},
    {"input 8", 8, 0, 0, 1, {0, 0, 0, 107, 107, 107, 107, 107}},
    {"input 31, range 5", 31, 5, 0, 1, {0, 0, 0, 107, 107, 107, 107, 107}},
    {"input 32", 32, 0, 0, 1, {107, 107, 107, 107, 107, 107, 107, 107}},
    {"input 255", 255, 0, 0, 1, {107, 107, 107, 107, 107, 107, 107, 107}},
    {"range 4", 0, 4, 0, 1, {0, 0, 0, 107, 107, 107, 0, 108}},
    {"range 6", 0, 6, 0, 1, {108, 108, 108, 107, 107, 107, 108, 108}},
    {"range 5 with bit 7", 0, 0x85, 0, 1, {108, 0, 0, 107, 107, 107, 108, 108}},
    {"range 6 with bit 7", 0, 0x86, 0, 1, {108, 108, 108, 107, 107, 107, 108, 108}},
    {"range 0x7F", 0, 0x7F, 0, 1, {108, 108, 108, 107, 107, 107, 108, 108}},
    {"counter 0", counter_code(0), 0, 0, 1, {0, 0, 0, 107, 0, 0, 0, 107}},
    {"counter 1, setting 0xFFFF", counter_code(1), 0xFFFF, 0, 1, {0, 0, 0, 107, 0, 0, 0, 107}},
    {"counter 1, setting 0x10000", counter_code(1), 0x10000, 0, 1, {108, 0, 108, 107, 0, 0, 108, 107}},
    {"counter 2, setting 0xFFFFFF", counter_code(2), 0xFFFFFF, 0, 1, {107, 107, 107, 107, 0, 0, 107, 107}},
    {"counter 2, setting 0x1000000", counter_code(2), 0x1000000, 0, 1, {107, 107, 107, 107, 108, 0, 107, 107}},
    {"counter 0, setting 0xFFFFFFFF", counter_code(0), 0xFFFFFFFF, 0, 1, {108, 0, 108, 107, 108, 0, 108, 107}},
    {"counter 3", counter_code(3), 0, 0, 1, {107, 107, 107, 107, 107, 0, 107, 107}},
    {"counter 23", counter_code(23), 0, 0, 1, {107, 107, 107, 107, 107, 0, 107, 107}},
    {"counter 24", counter_code(24), 0, 0, 1, {107, 107, 107, 107, 107, 107, 107, 107}},
    {"counter 255", counter_code(255), 0, 0, 1, {107, 107, 107, 107, 107, 107, 107, 107}},
    {"port 0", port_code(0), 0, 0, 1, {107, 0, 107, 0, 0, 0, 0, 107}},
    {"port 1", port_code(1), 0, 0, 1, {107, 0, 107, 0, 107, 0, 107, 107}},
    {"port 3", port_code(3), 0, 0, 1, {107, 107, 107, 0, 107, 0, 107, 107}},
    {"port 4", port_code(4), 0, 0, 1, {107, 107, 107, 107, 107, 107, 107, 107}},
    {"port 255", port_code(255), 0, 0, 1, {107, 107, 107, 107, 107, 107, 107, 107}},
    {"port 0, setting 0xFFFFFFFF", port_code(0), 0xFFFFFFFF, 0, 1, {107, 0, 107, 0, 0, 0, 0, 107}},
    {"timer", channel_code::timer, 0, 0, 1, {107, 0, 0, 0, 0, 0, 107, 107}},
    {"timer, setting 0xFFFFFFFF", channel_code::timer, 0xFFFFFFFF, 0, 1, {107, 0, 0, 0, 0, 0, 107, 107}},
    {"past the timer", channel_code::timer + 1, 0, 0, 1, {107, 107, 107, 107, 107, 107, 107, 107}},
    {"the last code", 0xFFFFFFFF, 0, 0, 1, {107, 107, 107, 107, 107, 107, 107, 107}},
    {"list of 4", 0, 0, 3, 4, {0, 0, 0, 107, 107, 107, 0, 0}},
    {"list of 5", 0, 0, 4, 5, {0, 0, 0, 107, 107, 107, 0, 109}},
    {"list of 10", 0, 0, 9, 10, {0, 0, 0, 107, 107, 107, 0, 109}},
    {"list of 11", 0, 0, 10, 11, {0, 0, 0, 107, 107, 107, 109, 109}},
    {"list of 34", 0, 0, 0, 34, {0, 0, 0, 107, 107, 107, 109, 109}},
    {"list of 35", 0, 0, 0, 35, {109, 0, 0, 107, 107, 107, 109, 109}},
    {"list of 128", 0, 0, 0, 128, {109, 0, 0, 107, 107, 107, 109, 109}},
    {"list of 129", 0, 0, 0, 129, {109, 109, 109, 107, 107, 107, 109, 109}},
    {"list of 769, last position", 0, 0, 768, 769, {109, 109, 109, 107, 107, 107, 109, 109}},
    {"list of 770", 0, 0, 0, 770, {109, 109, 109, 107, 107, 107, 109, 109}},
    {"negative count", 0, 0, 0, -1, {109, 109, 109, 107, 107, 107, 109, 109}},
    {"index at the count", 0, 0, 3, 3, {106, 106, 106, 107, 107, 107, 106, 106}},
    {"port, index at the count", port_code(0), 0, 1, 1, {107, 106, 107, 106, 106, 106, 106, 107}},
    {"timer, index at the count", channel_code::timer, 0, 1, 1, {107, 106, 106, 106, 106, 106, 107, 107}},
    {"bad code, index at the count", 0xFFFFFFFF, 0, 3, 3, {107, 107, 107, 107, 107, 107, 107, 107}},
    {"bad code, list of 200", 0xFFFFFFFF, 0, 0, 200, {107, 109, 109, 107, 107, 107, 107, 107}},
    {"bad range, list of 200", 0, 99, 0, 200, {108, 109, 109, 107, 107, 107, 108, 108}},
    {"big counter setting, list of 200", counter_code(1), 0x10000, 0, 200, {109, 109, 109, 107, 0, 0, 109, 107}},
    {"port, list of 200", port_code(0), 0, 0, 200, {107, 109, 109, 0, 0, 0, 109, 107}},
    {"timer, list of 200", channel_code::timer, 0, 0, 200, {107, 109, 109, 0, 0, 0, 107, 107}},
    {"bad code, list of 770", 0xFFFFFFFF, 0, 0, 770, {107, 109, 109, 107, 107, 107, 107, 107}},
    {"port, list of 769, last position", port_code(0), 0, 768, 769, {107, 109, 109, 0, 0, 0, 109, 107}},
    {"port, list of 770", port_code(0), 0, 0, 770, {107, 109, 109, 109, 109, 109, 109, 107}},
    {"port, negative count", port_code(0), 0, 0, -1, {107, 109, 109, 109, 109, 109, 109, 107}},
};
// clang-format on

} // namespace entry_answers

// Each row is tried on each family in turn, and the family name and row text are printed with any
// mismatch.
TEST(ChannelEntries, every_family_answers_as_its_rules_say) {
    using namespace entry_answers;
    for (const Row& row : rows)
        for (size_t f = 0; f < family_count; ++f) {
            // A fresh device per pair keeps an earlier configure_channel from affecting the
            // answer.
            const auto device = families[f].make();
            EXPECT_EQ(error_code_of([&] { device->configure_channel(row.param0, row.param1, row.index, row.count); }),
                      row.expected[f])
                << families[f].name << ": " << row.what;
        }
}

// A body that pauses for an hour between passes.
class PausingDevice : public FakeDevice {
public:
    // Loops while pause_unless_stopped returns true, counting one pass per full hour of pause, so
    // passes stays 0 unless a pause runs to its end.
    void acquisition_body() override {
        // Set before the first pause so the test can wait until the body is inside it before
        // stopping.
        body_running = true;
        while (pause_unless_stopped(1h)) ++passes;
        // The test expects this to be false once stop_acquisition returns, so the stop has to wait
        // for the body to leave.
        body_running = false;
    }
    // Atomic because the body thread writes it while the test thread reads it.
    std::atomic<int> passes{0};
};

TEST(BodyPause, a_stop_ends_the_pause_at_once) {
    PausingDevice device;
    // The device is opened and given one entry and a 1000 Hz rate before the timed start, after
    // which the body runs on its own thread.
    device.open();
    device.configure_channel(0, 0, 0, 1);
    double frequency = 1000;
    device.set_sampling_frequency(&frequency);
    device.start_acquisition(acquisition_timed);
    while (!device.body_running) std::this_thread::yield();
    // The stop runs on its own thread, so a stop stuck behind the hour-long pause shows up as a
    // timeout here instead of hanging the test.
    auto stopped = std::async(std::launch::async, [&] { device.stop_acquisition(); });
    // Sixty seconds is far below the hour, so readiness means the stop cut the pause short.
    ASSERT_EQ(stopped.wait_for(60s), std::future_status::ready) << "the stop waits for the pause";
    // Zero passes confirms that the pause ended through the stop rather than by running out.
    EXPECT_EQ(device.passes.load(), 0);
    EXPECT_FALSE(device.body_running);
}

} // namespace
