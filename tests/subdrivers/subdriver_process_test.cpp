// The driver library and its WENO-82 copy end to end, in processes of their
// own on the sub-driver test directory: an MRV card served by the master and
// a WENO-82 module served by the copy, streaming together.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "child_process.h"
#include "core/configuration.h"
#include "core/configuration_storage.h"
#include "core/parameter.h"
#include "support/temporary_directory.h"
#include "support/user_configuration.h"
#include "support/virtual_hardware_test.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class SubdriverProcess : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(work.path().empty());
        const fs::path root = work.path();
        for (const char* name : {"user", "system", "runtime", "current", "planted"}) fs::create_directory(root / name);
        setenv("ZOREK_LYN36_USER_DIR", (root / "user").c_str(), 1);
        setenv("ZOREK_LYN36_SYSTEM_DIR", (root / "system").c_str(), 1);
        setenv("ZOREK_VIRTUAL_RUNTIME_DIR", (root / "runtime").c_str(), 1);
        setenv("ZOREK_VIRTUAL_HARDWARE",
               work.write("fixture.yaml", "settings: {abort_on_violation: false}\n"
                                          "cards:\n"
                                          "  - {bridge: ox9162, device_id: 0x147, bus: 1, slot: 1,"
                                          " options: {signal: self-describing}}\n"
                                          "modules:\n"
                                          "  - {model: weno-8257a, serial: W1, options: {values: self-describing}}\n")
                   .c_str(),
               1);
        // The card first, the module second, written through the configuration model.
        save_user_configuration(
            {{"MRV-4267AL", "pci1_7D3E014700010001", "bus:1 slot:1", "", "card", prototype_parameters("MRV-4267AL")},
             {"WENO-8257A", "usb1_B3C09140W1", "sn:W1", "W1", "module", prototype_parameters("WENO-8257A")}});
    }

    void TearDown() override {
        for (const char* name : {"ZOREK_VIRTUAL_HARDWARE", "ZK_RECORDING_MARKERS"}) unsetenv(name);
    }

    // One more device at the end of the stored configuration.
    static void append_device() {
        ConfigurationStorage storage;
        Configuration document(&storage);
        document.load(per_user_scope);
        auto device = std::make_unique<ConfiguredDevice>();
        device->device_type = "WENO-8257A";
        device->unique_identifier = "usb1_B3C09140W9";
        device->readable_unique_identifier = "sn:W9";
        device->serial_number = "W9";
        device->aliases["appended"] = prototype_parameters("WENO-8257A");
        document.devices.push_back(std::move(device));
        document.save(per_user_scope);
    }

    std::string current() const { return work.path() + "/current"; }

    TemporaryDirectory work;
};

TEST_F(SubdriverProcess, the_card_streams_in_the_master_and_the_module_in_its_copy) {
    ChildProcess host(ZK_SUBDRIVER_HOST, {ZK_SUBDRIVER_DIRECTORY, current(), "scenario"});
    ASSERT_TRUE(host.started());
    std::vector<std::string> lines;
    // A bound for a hang only.
    while (auto line = host.read_line(2min)) {
        if (*line == "append") {
            append_device();
            host.write_line("appended");
            continue;
        }
        lines.push_back(*line);
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"ok open", "ok log", "ok streams", "ok configuration reads",
                                               "ok last errors", "ok catalogs", "ok close", "ok streams whole"}));
    EXPECT_EQ(host.wait(), 0);
}

// Callbacks close their own device (refused in the copy, which keeps it)
// and each other's device at once (exactly one is refused), across the
// master and the copy.
TEST_F(SubdriverProcess, callbacks_close_devices_of_the_master_and_the_copy) {
    ChildProcess host(ZK_SUBDRIVER_HOST, {ZK_SUBDRIVER_DIRECTORY, current(), "callbacks"});
    ASSERT_TRUE(host.started());
    // The host's watchdog reports a hang with its stacks; this bound is above it.
    EXPECT_EQ(host.read_all(4min), "ok open\nok own close\nok cross close\n");
    EXPECT_EQ(host.wait(), 0);
}

// The calls the header allows together, from threads and from callbacks,
// on the card in the master and on two modules in the copy: the table runs
// every call its counted rounds and closes nothing it should not.
TEST_F(SubdriverProcess, calls_together_on_devices_of_the_master_and_the_copy) {
    setenv("ZOREK_VIRTUAL_HARDWARE",
           work.write("table.yaml", "settings: {abort_on_violation: false}\n"
                                    "cards:\n"
                                    "  - {bridge: ox9162, device_id: 0x147, bus: 1, slot: 1}\n"
                                    "modules:\n"
                                    "  - {model: weno-8257a, serial: W1}\n"
                                    "  - {model: weno-8257a, serial: W2}\n")
               .c_str(),
           1);
    save_user_configuration(
        {{"MRV-4267AL", "pci1_7D3E014700010001", "bus:1 slot:1", "", "card", prototype_parameters("MRV-4267AL")},
         {"WENO-8257A", "usb1_B3C09140W1", "sn:W1", "W1", "module", prototype_parameters("WENO-8257A")},
         {"WENO-8257A", "usb1_B3C09140W2", "sn:W2", "W2", "spare", prototype_parameters("WENO-8257A")}});
    ChildProcess host(ZK_SUBDRIVER_HOST, {ZK_SUBDRIVER_DIRECTORY, current(), "table"});
    ASSERT_TRUE(host.started());
    // The host's watchdog reports a hang with its stacks; this bound is above it.
    EXPECT_EQ(host.read_all(6min), "ok open\nok acting\nok closing\n");
    EXPECT_EQ(host.wait(), 0);
}

TEST_F(SubdriverProcess, a_host_leaves_with_both_streaming) {
    for (const char* mode : {"return", "dlclose"}) {
        ChildProcess host(ZK_SUBDRIVER_HOST, {ZK_SUBDRIVER_DIRECTORY, current(), mode});
        ASSERT_TRUE(host.started());
        EXPECT_EQ(host.read_all(2min), "ok open\nok leaving\n") << mode;
        EXPECT_EQ(host.wait(), 0) << mode;
    }
}

// Sub-drivers planted in the working directory and in a directory of the
// library search are never loaded, also when the host loaded the master by a
// relative path and changed its directory since.
TEST_F(SubdriverProcess, only_the_masters_directory_gives_sub_drivers) {
    const fs::path planted = fs::path(work.path()) / "planted";
    for (const fs::path& directory : {fs::path(current()), planted})
        for (const char* family : {"MRH-4", "MRK-4"})
            fs::copy_file(ZK_PLANTED_SUBDRIVER, directory / (std::string("libzorek_lyn36_") + family + ".so"));
    setenv("ZK_RECORDING_MARKERS", (work.path() + "/markers").c_str(), 1);
    fs::create_directory(work.path() + "/markers");

    const fs::path library_directory = ZK_SUBDRIVER_DIRECTORY;
    const fs::path previous = fs::current_path();
    fs::current_path(library_directory.parent_path());
    // An empty element is the current directory.
    setenv("LD_LIBRARY_PATH", (":" + planted.string()).c_str(), 1);
    ChildProcess host(ZK_SUBDRIVER_HOST,
                      {"./" + library_directory.filename().string(), current(), "relative"});
    unsetenv("LD_LIBRARY_PATH");
    fs::current_path(previous);
    ASSERT_TRUE(host.started());
    EXPECT_EQ(host.read_all(2min), "ok open\nok relative\n");
    EXPECT_EQ(host.wait(), 0);
    EXPECT_TRUE(fs::is_empty(work.path() + "/markers")) << "a planted sub-driver was loaded";
}

} // namespace
