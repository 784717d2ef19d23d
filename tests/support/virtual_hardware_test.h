#pragma once
// End to end over virtual hardware: configuration directories of the test's
// own, the virtual hardware reset with its violations counted, a fixture, a
// configuration written as the administration program writes it, and the
// exports of an in-process library context.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "api/library_context.h"
#include "core/parameter.h"
#include "support/temporary_directory.h"
#include "zorek_lyn36.h"
#include "zorek_sim/control.h"

// One device of a configuration, with one alias.
struct ConfiguredDeviceRecord {
    std::string type;                // the type name, as the device models give it
    std::string unique_identifier;   // "usb1_B3C09140S1", "pci1_7D3E01470001..."
    std::string readable_identifier; // "sn:S1", "bus:1 slot:1"
    std::string serial;              // empty: none
    std::string alias;
    std::vector<Parameter> overrides = {}; // alias values over the type's parameters
    std::vector<int> missing = {};         // ids the alias lacks
};

// The parameters a new device of type_name starts with, taken from the PCI
// card and USB model tables; a test failure and an empty map for an unknown type.
ParameterMap prototype_parameters(const std::string& type_name);

class VirtualHardwareTest : public ::testing::Test {
protected:
    // Configuration directories inside directory; the virtual hardware reset,
    // its violations counted, not fatal.
    void SetUp() override;
    // Removes the library context (which closes the devices) and fails the
    // case on any violation.
    void TearDown() override;

    // Fails the case when the driver broke a rule of the virtual hardware;
    // checked before every new fixture and at the end.
    void expect_no_violations() const;

    // Loads a fixture (forgetting the violations so far). as_file: written to
    // a file named by ZOREK_VIRTUAL_HARDWARE, which programs started by the
    // test read too.
    void load_fixture(const std::string& text, bool as_file = false);
    // A configuration of these devices, in the per-user scope, each alias
    // starting as its type's parameters.
    static void write_configuration(const std::vector<ConfiguredDeviceRecord>& devices);
    // Installs a new library context; with devices, Zk_Get_Number_Of_Devices
    // reads the configuration and must count that many.
    static void start_library_context(std::optional<size_t> devices = std::nullopt);

    // Zk_Init_Driver, expecting success.
    static unsigned int open(const std::string& alias);
    // Zk_Config_Acquisition for every (param0, param1) entry; the codes each
    // call returns. stop_at_failure: no call after the first failing one.
    static std::vector<int> configure_channels(unsigned int handle,
                                               const std::vector<std::pair<zk_u32, zk_u32>>& list,
                                               bool stop_at_failure = false);
    // Zk_Config_Timing_Acquisition, expecting success; the frequency handed back.
    static double timing(unsigned int handle, double frequency);
    // Zk_Get_Buffer_Data until at least samples are taken or timeout passes,
    // in requests of up to block words (never more than still wanted when
    // up_to_samples). A failing request ends it; result: its code, else 0.
    static std::vector<zk_u32> drain_buffer(unsigned int handle, size_t samples, std::chrono::milliseconds timeout,
                                            size_t block, bool up_to_samples, int* result = nullptr);

    // The virtual hardware's model values, by the name of its device.
    static double sim_get(const std::string& device, const std::string& key);
    static ::testing::AssertionResult sim_set(const std::string& device, const std::string& key, double value);

    // The information text of an open device, which no export hands out.
    static std::string info_text(unsigned int handle);
    // Zk_Get_Info_DeviceName item 2.
    static double state_of(const std::string& alias);
    // The function and message Zk_Get_ErrorMessage gives for code.
    static std::pair<std::string, std::string> error_message(int code);

    TemporaryDirectory directory;
    // The fixture file of load_fixture, or empty.
    std::string fixture_path;
    // What a violation means for the devices of the test, for its message.
    std::string violation_meaning = "the driver broke a rule of the virtual hardware";
};
