// The fixture: devices and settings from YAML, and what a broken one does.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "sim_test_support.h"
#include "zorek_outside/ftd2xx.h"
#include "zorek_outside/ox952.h"
#include "zorek_outside/ox9162.h"

namespace {

using Fixture = VirtualHardwareTest;

// Copies the current fixture error into a 512-byte buffer; the buffer starts empty so that a call
// which writes nothing gives "".
std::string fixture_error() {
    char text[512] = "";
    zk_sim_fixture_error(text, sizeof text);
    return text;
}

// count starts at 99 and must still be 99 afterwards, so a failed enumeration of either card
// bridge or of the FTDI list never writes the caller's count.
void expect_every_enumeration_fails() {
    uint32_t count = 99;
    EXPECT_EQ(OX9162_CardsInSystem(&count), ZK_CARD_NO_HARDWARE);
    EXPECT_EQ(OX952_CardsInSystem(&count), ZK_CARD_NO_HARDWARE);
    EXPECT_EQ(FT_CreateDeviceInfoList(&count), FT_OTHER_ERROR);
    EXPECT_EQ(count, 99u);
}

// An MRV card (on line 2) with these options.
std::string mrv_card(const std::string& options) {
    return "cards:\n  - {bridge: ox9162, device_id: 0x147, bus: 1, slot: 1, options: {" + options + "}}\n";
}

// line is the 1-based text line the error must start with; reason is a fragment found with find,
// so the empty reason of the yaml case matches any text and only the line is checked there.
struct BrokenCase {
    const char* what;
    std::string text;
    int line;
    const char* reason;
};

const BrokenCase broken_cases[] = {
    {"yaml", "cards:\n  - {bridge: ox952, bus: [\n", 3, ""},
    {"top key", "settings: {}\nboards: []\n", 2, "unknown key 'boards'"},
    {"card key", "cards:\n  - {bridge: ox952, device_id: 1, bus: 1, slot: 1, colour: red}\n", 2,
     "unknown key 'colour' in a card"},
    {"missing key", "cards:\n  - {bridge: ox952, device_id: 1, bus: 1}\n", 2, "a card needs slot"},
    {"bridge", "cards:\n  - {bridge: ox999, device_id: 1, bus: 1, slot: 1}\n", 2, "unknown bridge 'ox999'"},
    {"card model", "cards:\n  - {bridge: ox952, device_id: 1, bus: 1, slot: 1, model: mrx-9}\n", 2,
     "unknown card model 'mrx-9'"},
    {"card option", "cards:\n  - {bridge: ox952, device_id: 1, bus: 1, slot: 1, options: {speed: 1}}\n", 2,
     "unknown option 'speed' of model register-file"},
    {"device id", "cards:\n  - {bridge: ox952, device_id: 0x10000, bus: 1, slot: 1}\n", 2,
     "device_id 0x10000 is above 65535"},
    {"bus", "cards:\n  - {bridge: ox952, device_id: 1, bus: 256, slot: 1}\n", 2, "bus 256 is above 255"},
    {"slot", "cards:\n  - {bridge: ox952, device_id: 1, bus: 1, slot: 32}\n", 2, "slot 32 is above 31"},
    {"not a number", "cards:\n  - {bridge: ox952, device_id: 1, bus: -1, slot: 1}\n", 2, "bus '-1' is not"},
    {"duplicate card", "cards:\n  - {bridge: ox952, device_id: 1, bus: 1, slot: 1}\n"
                       "  - {bridge: ox9162, device_id: 2, bus: 1, slot: 1}\n", 3,
     "a card already sits at bus 1 slot 1"},
    {"vid", "modules:\n  - {model: loopback, vid: 0x10000}\n", 2, "vid 0x10000 is above 65535"},
    {"pid", "modules:\n  - {model: loopback, pid: 70000}\n", 2, "pid 70000 is above 65535"},
    {"module model", "modules:\n  - {model: weno}\n", 2, "unknown module model 'weno'"},
    {"module key", "modules:\n  - {model: loopback, colour: red}\n", 2, "unknown key 'colour' in a module"},
    {"interface key", "modules:\n  - {model: loopback, interfaces: [{serial: A, speed: 1}]}\n", 2,
     "unknown key 'speed' in an interface"},
    {"module option", "modules:\n  - {model: loopback, options: {stream: fast}}\n", 2, "stream 'fast' is not"},
    {"interface count", "modules:\n  - {model: loopback, interfaces: [{}, {}, {}]}\n", 2,
     "model loopback has one or two interfaces, not 3"},
    {"duplicate serial", "modules:\n  - {model: loopback, serial: X}\n"
                         "  - {model: loopback, interfaces: [{serial: Y}, {serial: X}]}\n", 3,
     "serial 'X' is used twice"},
    {"long serial", "modules:\n  - {model: loopback, serial: 0123456789ABCDEF}\n", 2,
     "serial '0123456789ABCDEF' is longer than 15 bytes"},
    {"derived serial too long", "modules:\n  - {model: loopback, serial: 0123456789ABCDE, interfaces: [{}, {}]}\n", 2,
     "serial '0123456789ABCDEA' is longer than 15 bytes"},
    {"unprintable serial", "modules:\n  - {model: loopback, serial: \"A\\tB\"}\n", 2, "is not printable ASCII"},
    {"long description", "modules:\n  - {model: loopback, description: " + std::string(64, 'd') + "}\n", 2,
     "is longer than 63 bytes"},
    {"setting", "settings: {speed: 2}\n", 1, "unknown setting 'speed'"},
    {"timeout scale", "settings:\n  timeout_scale: 0\n", 2, "timeout_scale must be finite and positive"},
    {"flag", "settings:\n  logging: maybe\n", 2, "logging must be true or false"},
    {"huge timeout scale", "settings:\n  timeout_scale: 1e300\n", 2, "timeout_scale must be finite and positive, at most 1000"},
    {"timeout scale as hex", "settings:\n  timeout_scale: 0x10\n", 2, "timeout_scale: '0x10' is not a number"},
    // Every numeric option of a model is range-checked before it is converted.
    {"huge time", mrv_card("init_time_us: 1e300"), 2, "init_time_us must be a number from 0 to 3.6e+09, not 1e+300"},
    {"fractional offset", mrv_card("stall_offset: 1.5"), 2, "stall_offset is a whole number from 0 to 2044, not 1.5"},
    {"fractional count", mrv_card("stall_count: 1.5"), 2, "stall_count is a whole number from 0 to 4294967295, not 1.5"},
    {"count past 32 bits", mrv_card("stall_count: 4294967296"), 2, "stall_count is a whole number"},
    {"long stall", mrv_card("stall_ms: 1e9"), 2, "stall_ms must be a number from 0 to 60000"},
    {"infinite option", mrv_card("stall_ms: 1e999"), 2, "option stall_ms: '1e999' is not a number"},
    {"not-a-number option", mrv_card("amplitude: nan"), 2, "option amplitude: 'nan' is not a number"},
    {"huge rate", mrv_card("counter0_rate: 1e300"), 2, "counter0_rate must be a number from 0 to 1e+09"},
    {"huge step", mrv_card("frequency_step: 1e300"), 2, "frequency_step must be a number from 0 to 1e+06"},
    {"fast clock", mrv_card("clock_scale: 1e300"), 2, "clock_scale must be positive and at most 1000"},
    {"hex clock scale", "cards:\n  - {bridge: ox952, device_id: 0x302, bus: 1, slot: 1, options: {clock_scale: 0x10}}\n", 2,
     "option clock_scale: '0x10' is not a number"},
};

// Each case first loads a valid one-card fixture and then the broken one, so the checks show that
// a refused load throws away the earlier devices as well as its own, refuses later additions and
// falls back to the default settings.
TEST_F(Fixture, a_broken_fixture_leaves_no_devices_and_says_where) {
    for (const BrokenCase& c : broken_cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(zk_sim_load_fixture_text("cards: [{bridge: ox952, device_id: 1, bus: 9, slot: 9}]"), ZK_SIM_OK);
        EXPECT_EQ(zk_sim_load_fixture_text(c.text.c_str()), ZK_SIM_REFUSED);
        const std::string error = fixture_error();
        // rfind with position 0 returning 0 means the error begins with the prefix; text loaded
        // from a string is named "fixture text" where a file would be named by its path.
        EXPECT_EQ(error.rfind("fixture text:" + std::to_string(c.line) + ": ", 0), 0u) << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        // A null buffer is refused even though an error is waiting to be read.
        EXPECT_EQ(zk_sim_fixture_error(nullptr, 0), ZK_SIM_REFUSED);
        expect_every_enumeration_fails();
        // Adding a card on top of a refused fixture is refused too, so no device list can grow
        // from a broken load.
        EXPECT_EQ(zk_sim_add_card("{bridge: ox952, device_id: 1, bus: 1, slot: 2}"), ZK_SIM_REFUSED);
        double scale = 0;
        EXPECT_EQ(zk_sim_get_setting("timeout_scale", &scale), ZK_SIM_OK);
        // 1.0 is the timeout_scale in force when no fixture setting applies.
        EXPECT_EQ(scale, 1.0) << "no setting of a broken fixture applies";
    }
}

// Values given through zk_sim_set are range-checked before they become integers or times, so
// 1e300, -1, NaN or fractions produce a refusal text; afterwards the model values still read 0,
// which shows that no refused value reached them.
TEST_F(Fixture, control_values_out_of_range_are_refused_before_any_conversion) {
    load_fixture("cards: [{bridge: ox9162, device_id: 0x147, bus: 1, slot: 1, options: {manual_clock: 1}},\n"
                 "        {bridge: ox952, device_id: 0x302, bus: 1, slot: 2}]\n"
                 "modules: [{model: loopback, serial: L1}]\n");
    struct Case {
        const char* device;
        const char* key;
        double value;
        const char* reason;
    };
    // Cards are named bridge:bus:slot and modules by serial; NaN for stall_ms is refused because
    // it lies inside no range, and "counter_rate:0" addresses counter 0 while its text names the
    // key without the index.
    const Case cases[] = {
        {"ox9162:1:1", "init_time_us", 1e300, "init_time_us must be a number from 0 to 3.6e+09"},
        {"ox9162:1:1", "stall_offset", 1.5, "stall_offset is a whole number from 0 to 2044, not 1.5"},
        {"ox9162:1:1", "stall_count", -1, "stall_count is a whole number"},
        {"ox9162:1:1", "stall_ms", std::nan(""), "stall_ms must be a number from 0 to 60000"},
        {"ox9162:1:1", "counter_rate:0", 1e300, "counter_rate must be a number from 0 to 1e+09"},
        {"ox9162:1:1", "trigger", 0.5, "trigger is a whole number from 0 to 1000000, not 0.5"},
        {"ox9162:1:1", "advance_us", 1e300, "advance_us must be finite and not negative, at most 3.6e+09"},
        {"ox9162:1:1", "clock_scale", 1e300, "clock_scale must be positive and at most 1000"},
        {"ox952:1:2", "clock_scale", 1e300, "clock_scale must be positive and at most 1000"},
        {"L1", "stream", 1e300, "stream is a whole number from 0 to 100000000"},
        {"L1", "stream", 0.5, "stream is a whole number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.device) + " " + c.key);
        EXPECT_EQ(zk_sim_set(c.device, c.key, c.value), ZK_SIM_REFUSED);
        EXPECT_NE(std::string(zk_sim_refusal()).find(c.reason), std::string::npos) << zk_sim_refusal();
    }
    // timeout_scale through the control API obeys the same cap that the fixture applies to 1e300.
    EXPECT_EQ(zk_sim_set_setting("timeout_scale", 1e300), ZK_SIM_REFUSED);
    EXPECT_EQ(model_value("ox9162:1:1", "stall_count"), 0);
    EXPECT_EQ(model_value("L1", "stream"), 0);
}

// The text goes into a file that SharedFixture supplies; the first API call reads it, so settings
// such as timeout_scale 0.05 and ox9162_version 0x0102 take effect without
// zk_sim_load_fixture_text.
TEST(FixtureFile, is_read_on_first_use_with_its_settings) {
    SharedFixture fixture(R"(
settings: {timeout_scale: 0.05, ox9162_version: 0x0102, logging: false}
cards:   [{bridge: ox952, device_id: 0x302, bus: 3, slot: 12, model: register-file}]
modules: [{model: loopback, vid: 0xB3C0, pid: 0x919F, interfaces: [{serial: 930X7}, {serial: 931X7}]},
          {model: loopback}]
)");
    EXPECT_EQ(fixture_error(), "");
    uint32_t count = 0;
    EXPECT_EQ(OX952_CardsInSystem(&count), ZK_CARD_OK);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(OX9162_InterfaceVersion(), 0x102);
    double scale = 0;
    EXPECT_EQ(zk_sim_get_setting("timeout_scale", &scale), ZK_SIM_OK);
    EXPECT_EQ(scale, 0.05);
    // Three nodes: the first module lists two interfaces, 930X7 and 931X7, and the second module
    // one interface with no serial given.
    FT_DEVICE_LIST_INFO_NODE nodes[3];
    ASSERT_EQ(FT_CreateDeviceInfoList(&count), FT_OK);
    ASSERT_EQ(count, 3u);
    ASSERT_EQ(FT_GetDeviceInfoList(nodes, &count), FT_OK);
    // Serials and ports not given are numbered in fixture order.
    EXPECT_STREQ(nodes[2].SerialNumber, "ZV000002");
    // Nodes 0 and 2 belong to different modules, and their LocId values differ to match.
    EXPECT_EQ(nodes[2].LocId, 0x21u);
    EXPECT_EQ(nodes[0].LocId, 0x11u);
}

TEST(FixtureFile, a_broken_file_is_reported_once_with_its_name_and_line) {
    SharedFixture fixture("cards:\n  - {bridge: ox952, device_id: 1, bus: 1, slot: 99}\n");
    ::testing::internal::CaptureStderr();
    expect_every_enumeration_fails();
    const std::string printed = ::testing::internal::GetCapturedStderr();
    const std::string expected = fixture.path() + ":2: slot 99 is above 31";
    EXPECT_EQ(fixture_error(), expected);
    EXPECT_EQ(printed, "zorek virtual hardware: " + expected + "\n");
}

// ZOREK_VIRTUAL_HARDWARE names a file that does not exist, and zk_sim_reset makes the library read
// the variable again; the stderr capture only keeps the message out of the test output.
TEST(FixtureFile, an_unreadable_file_fails_every_enumeration) {
    TemporaryDirectory directory;
    const std::string missing = directory.path() + "/missing.yaml";
    setenv("ZOREK_VIRTUAL_HARDWARE", missing.c_str(), 1);
    zk_sim_reset();
    ::testing::internal::CaptureStderr();
    expect_every_enumeration_fails();
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(fixture_error().rfind(missing + ": cannot read", 0), 0u) << fixture_error();
    unsetenv("ZOREK_VIRTUAL_HARDWARE");
    // With the variable unset after a reset, there is no fixture error and enumeration succeeds
    // with zero cards: a missing variable means an empty system, not a failure.
    zk_sim_reset();
    EXPECT_EQ(fixture_error(), "") << "unset: no devices, nothing wrong";
    // count starts at 9 so that reading 0 proves enumeration wrote it.
    uint32_t count = 9;
    EXPECT_EQ(OX952_CardsInSystem(&count), ZK_CARD_OK);
    EXPECT_EQ(count, 0u);
}

} // namespace
