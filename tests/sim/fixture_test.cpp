// The fixture: devices and settings from YAML, and what a broken one does.
#include <gtest/gtest.h>

#include <string>

#include "sim_test_support.h"
#include "zorek_outside/ftd2xx.h"
#include "zorek_outside/ox952.h"
#include "zorek_outside/ox9162.h"

namespace {

using Fixture = VirtualHardwareTest;

std::string fixture_error() {
    char text[512] = "";
    zk_sim_fixture_error(text, sizeof text);
    return text;
}

void expect_every_enumeration_fails() {
    uint32_t count = 99;
    EXPECT_EQ(OX9162_CardsInSystem(&count), ZK_CARD_NO_HARDWARE);
    EXPECT_EQ(OX952_CardsInSystem(&count), ZK_CARD_NO_HARDWARE);
    EXPECT_EQ(FT_CreateDeviceInfoList(&count), FT_OTHER_ERROR);
    EXPECT_EQ(count, 99u);
}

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
};

TEST_F(Fixture, a_broken_fixture_leaves_no_devices_and_says_where) {
    for (const BrokenCase& c : broken_cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(zk_sim_load_fixture_text("cards: [{bridge: ox952, device_id: 1, bus: 9, slot: 9}]"), ZK_SIM_OK);
        EXPECT_EQ(zk_sim_load_fixture_text(c.text.c_str()), ZK_SIM_REFUSED);
        const std::string error = fixture_error();
        EXPECT_EQ(error.rfind("fixture text:" + std::to_string(c.line) + ": ", 0), 0u) << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_EQ(zk_sim_fixture_error(nullptr, 0), ZK_SIM_REFUSED);
        expect_every_enumeration_fails();
        EXPECT_EQ(zk_sim_add_card("{bridge: ox952, device_id: 1, bus: 1, slot: 2}"), ZK_SIM_REFUSED);
        double scale = 0;
        EXPECT_EQ(zk_sim_get_setting("timeout_scale", &scale), ZK_SIM_OK);
        EXPECT_EQ(scale, 1.0) << "no setting of a broken fixture applies";
    }
}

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
    FT_DEVICE_LIST_INFO_NODE nodes[3];
    ASSERT_EQ(FT_CreateDeviceInfoList(&count), FT_OK);
    ASSERT_EQ(count, 3u);
    ASSERT_EQ(FT_GetDeviceInfoList(nodes, &count), FT_OK);
    // Serials and ports not given are numbered in fixture order.
    EXPECT_STREQ(nodes[2].SerialNumber, "ZV000002");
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
    zk_sim_reset();
    EXPECT_EQ(fixture_error(), "") << "unset: no devices, nothing wrong";
    uint32_t count = 9;
    EXPECT_EQ(OX952_CardsInSystem(&count), ZK_CARD_OK);
    EXPECT_EQ(count, 0u);
}

} // namespace
