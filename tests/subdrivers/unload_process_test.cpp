// Unloading the driver library while a device of every family streams, in
// processes of their own on a directory whose copies serve the WENO-82 and
// the MRH families: each device's data-request callback calls the library
// back, during the unload too.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "child_process.h"
#include "support/temporary_directory.h"
#include "support/user_configuration.h"
#include "support/virtual_card_test.h"
#include "support/virtual_hardware_test.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// One device of each family: its card or module and the stream it runs
// ("<alias>:<channels>:<frequency>" for the host).
struct FamilyDevice {
    const char* alias;
    zk_u32 card_id; // 0: a module
    const char* module_line;
    const char* stream;
};

const FamilyDevice family_devices[] = {
    {"mrv", 0x147, nullptr, "mrv:0:1000"},
    {"mrv4267c", 0x240, nullptr, "mrv4267c:768:1000"},
    {"mrh", 0x101, nullptr, "mrh:512+768:1000"}, // the MRH-4 copy's
    {"mrk4959", 0x210, nullptr, "mrk4959:512:1000"},
    {"mrk4262", 0x214, nullptr, "mrk4262:513+768:1000"},
    {"weno82", 0, "{model: weno-8257a, serial: W1}", "weno82:0:1000"}, // the WENO-82 copy's
    {"weno9", 0, "{model: weno-9322, serial: X}", "weno9:0:1000"},
};

class UnloadProcess : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(work.path().empty());
        const fs::path root = work.path();
        for (const char* name : {"user", "system", "runtime", "current"}) fs::create_directory(root / name);
        setenv("ZOREK_LYN36_USER_DIR", (root / "user").c_str(), 1);
        setenv("ZOREK_LYN36_SYSTEM_DIR", (root / "system").c_str(), 1);
        setenv("ZOREK_VIRTUAL_RUNTIME_DIR", (root / "runtime").c_str(), 1);
        std::string cards = "cards:\n", modules = "modules:\n";
        std::vector<UserDevice> devices;
        int slot = 0;
        for (const FamilyDevice& device : family_devices) {
            if (device.card_id) {
                ++slot;
                char line[120];
                std::snprintf(line, sizeof line, "  - {bridge: %s, device_id: 0x%X, bus: 1, slot: %d}\n",
                              card_bridge(device.card_id).c_str(), device.card_id, slot);
                cards += line;
                const std::string type = card_type_name(device.card_id);
                devices.push_back({type, card_unique_identifier(device.card_id, slot),
                                   "bus:1 slot:" + std::to_string(slot), "", device.alias,
                                   prototype_parameters(type)});
            } else {
                modules += std::string("  - ") + device.module_line + "\n";
            }
        }
        devices.push_back({"WENO-8257A", "usb1_B3C09140W1", "sn:W1", "W1", "weno82", prototype_parameters("WENO-8257A")});
        devices.push_back({"WENO-9322", "usb1_B3C0919F930X", "sn:930X", "930X", "weno9", prototype_parameters("WENO-9322")});
        setenv("ZOREK_VIRTUAL_HARDWARE",
               work.write("fixture.yaml", "settings: {abort_on_violation: false}\n" + cards + modules).c_str(), 1);
        save_user_configuration(devices);
    }

    void TearDown() override { unsetenv("ZOREK_VIRTUAL_HARDWARE"); }

    // The host's arguments: the directory, its working directory, the mode
    // and every family's stream.
    std::vector<std::string> host_arguments(const std::string& mode) const {
        std::vector<std::string> arguments{ZK_COPIES_DIRECTORY, work.path() + "/current", mode};
        for (const FamilyDevice& device : family_devices) arguments.push_back(device.stream);
        return arguments;
    }

    // Whether every load of the library (rounds of them) loaded both copies:
    // the log's status line after each family's loading line.
    ::testing::AssertionResult copies_loaded(int loads) const {
        std::ifstream file(work.path() + "/current/ZOREK_LYN36.log");
        const std::string log{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        for (const std::string family : {"WENO-82", "MRH-4"}) {
            int loaded = 0;
            for (size_t at = log.find("loading subdrv " + family + "\n"); at != std::string::npos;
                 at = log.find("loading subdrv " + family + "\n", at + 1))
                loaded += log.compare(log.find("status: ", at), 11, "status: ok\n") == 0;
            if (loaded != loads) return ::testing::AssertionFailure() << family << " loaded " << loaded << " times\n" << log;
        }
        return ::testing::AssertionSuccess();
    }

    TemporaryDirectory work;
};

// Every round stops each device's threads before any code goes: the copies'
// devices, whose callbacks call the master, and the master's, whose calls
// reach the copies. The library and its copies are gone after each dlclose.
TEST_F(UnloadProcess, rounds_of_dlclose_while_every_family_streams) {
    constexpr int rounds = 4;
    ChildProcess host(ZK_UNLOAD_HOST, host_arguments(std::to_string(rounds)));
    ASSERT_TRUE(host.started());
    std::string expected;
    for (int round = 1; round <= rounds; ++round) expected += "ok round " + std::to_string(round) + "\n";
    // The host's watchdog reports a hang with its stacks; this bound is above it.
    EXPECT_EQ(host.read_all(10min), expected);
    EXPECT_EQ(host.wait(), 0);
    EXPECT_TRUE(copies_loaded(rounds));
}

TEST_F(UnloadProcess, returning_from_main_while_every_family_streams) {
    ChildProcess host(ZK_UNLOAD_HOST, host_arguments("return"));
    ASSERT_TRUE(host.started());
    EXPECT_EQ(host.read_all(4min), "ok leaving\n");
    EXPECT_EQ(host.wait(), 0);
    EXPECT_TRUE(copies_loaded(1));
}

} // namespace
