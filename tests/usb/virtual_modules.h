#pragma once
// Test base for the provider on the virtual D2XX library: a fixture file that
// child processes read too, a fresh provider per case, and small probes.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <string>
#include <vector>

#include "core/outside_libraries.h"
#include "error_code.h"
#include "devices/usb/ftdi_d2xx_provider.h"
#include "temporary_directory.h"
#include "test_usb_module.h"
#include "zorek_sim/control.h"

class VirtualModules : public ::testing::Test {
protected:
    static void SetUpTestSuite() { load_shared_libraries(); }

    void SetUp() override {
        ASSERT_TRUE(ftd2xx_library().loaded()) << ftd2xx_library().failure();
        ASSERT_EQ(zk_sim_reset(), ZK_SIM_OK);
    }

    void TearDown() override {
        provider_.reset(); // its open handles first, while the hardware is there
        unsetenv("ZOREK_VIRTUAL_HARDWARE");
        zk_sim_reset();
    }

    // Installs the fixture for this process and for the programs it starts.
    void use_fixture(const std::string& yaml) {
        fixture_path_ = directory_.write("fixture.yaml", yaml);
        setenv("ZOREK_VIRTUAL_HARDWARE", fixture_path_.c_str(), 1);
        ASSERT_EQ(zk_sim_reset(), ZK_SIM_OK);
        char error[200] = "";
        ASSERT_EQ(zk_sim_fixture_error(error, sizeof error), ZK_SIM_OK) << error;
    }

    FtdiD2xxProvider& provider() {
        if (!provider_) use_models(test_models);
        return *provider_;
    }
    // A new provider over these model rows in place of the old one.
    void use_models(const UsbModelRow* models) {
        provider_.reset();
        provider_ = std::make_unique<FtdiD2xxProvider>(ftd2xx_library(), models);
    }

    // What the library does before it looks for a device.
    void rescan() {
        provider().close_all();
        provider().scan();
    }

    // A clone of the found device with this serial number (as the library
    // attaches one to a configured device); null when none was found.
    std::unique_ptr<UsbDevice> clone_of(const std::string& serial) {
        for (const auto& device : provider().found())
            if (device->serial_number == serial)
                return std::unique_ptr<UsbDevice>(static_cast<UsbDevice*>(device->clone().release()));
        ADD_FAILURE() << "no device " << serial << " found";
        return nullptr;
    }

    // Writes bytes through the provider and reads as many back.
    std::vector<uint8_t> echo(const UsbInterface& interface, std::vector<uint8_t> bytes) {
        EXPECT_EQ(provider().write(interface, bytes.data(), bytes.size()), bytes.size());
        std::vector<uint8_t> back(bytes.size());
        back.resize(provider().read(interface, back.data(), back.size()));
        return back;
    }

    // How often the interface was opened, by the virtual hardware's log.
    static int opens_of(const char* serial) {
        ZkSimInterfaceEvent events[64];
        uint32_t count = 0;
        EXPECT_EQ(zk_sim_interface_log(serial, events, 64, &count), ZK_SIM_OK) << zk_sim_refusal();
        int opens = 0;
        for (uint32_t i = 0; i < count; ++i) opens += events[i].kind == ZK_SIM_EVENT_OPEN;
        return opens;
    }

    // The entry of the provider's list with this serial number.
    FT_DEVICE_LIST_INFO_NODE listed(const std::string& serial) {
        for (const auto& node : provider().device_information())
            if (bounded_d2xx_text(node.SerialNumber, sizeof node.SerialNumber) == serial) return node;
        ADD_FAILURE() << serial << " is not listed";
        return {};
    }

    // What the host set on an interface, as the virtual hardware records it.
    static double model_value(const char* serial, const char* key) {
        double value = -1;
        EXPECT_EQ(zk_sim_get(serial, key, &value), ZK_SIM_OK) << zk_sim_refusal();
        return value;
    }

    const std::string& fixture_path() const { return fixture_path_; }

private:
    TemporaryDirectory directory_;
    std::string fixture_path_;
    std::unique_ptr<FtdiD2xxProvider> provider_;
};

// Calls of every D2XX export so far.
inline uint64_t d2xx_calls() {
    static const char* const exports[] = {
        "FT_CreateDeviceInfoList", "FT_GetDeviceInfoList", "FT_GetDeviceInfoDetail", "FT_SetTimeouts",
        "FT_Open", "FT_Close", "FT_Read", "FT_Write", "FT_GetQueueStatus", "FT_SetFlowControl", "FT_SetBitMode"};
    uint64_t total = 0;
    for (const char* name : exports) {
        uint64_t count = 0;
        EXPECT_EQ(zk_sim_call_count(name, &count), ZK_SIM_OK) << name;
        total += count;
    }
    return total;
}
