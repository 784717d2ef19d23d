#pragma once
// Helpers of the PCI tests: the access libraries over the virtual hardware,
// test-only card models on both bridges, and the cards' access logs.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "core/device_model.h"
#include "core/error.h"
#include "core/outside_libraries.h"
#include "devices/pci/pci_card_table.h"
#include "devices/pci/pci_device_ox952.h"
#include "devices/pci/pci_device_ox9162.h"
#include "zorek_sim/control.h"

// A test model on a bridge. Its open writes one register after the card is
// open (so a test sees whether it touched the card) and can be made to fail
// there.
template <class Bridge>
class TestCard : public DeviceModel<TestCard<Bridge>, Bridge> {
public:
    static constexpr zk_u32 marker_register = 128;
    static constexpr zk_u32 marker_value = 0xA5;

    const char* type_name() const override { return name(); }
    void open() override {
        this->open_with([this] {
            this->set_reg8(marker_register, 0, marker_value);
            if (fail_after_open) throw Error(55, "%s", "family step");
        });
    }
    static const char* name();

    bool fail_after_open = false;
};

using TestOx9162Card = TestCard<PciDeviceOx9162>;
using TestOx952Card = TestCard<PciDeviceOx952>;
template <>
inline const char* TestOx9162Card::name() { return "TEST-OX9162"; }
template <>
inline const char* TestOx952Card::name() { return "TEST-OX952"; }

// One test card on each bridge, for the cases that every bridge must pass.
struct BridgeCase {
    const char* name;
    const char* card;                                  // the virtual card's name
    std::function<std::unique_ptr<PciDevice>()> make;
    std::vector<std::string> open_steps;               // what an open calls, in order
    zk_u32 last_offset;                                // the last register of the window
    friend void PrintTo(const BridgeCase& c, std::ostream* out) { *out << c.name; }
};

inline const BridgeCase bridge_cases[] = {
    {"OX9162", "ox9162:1:4", [] { return std::make_unique<TestOx9162Card>(); },
     {"OX9162_Open", "OX9162_BAR4_BaseAdr", "OX9162_RegisterAccess"}, 2044},
    {"OX952", "ox952:3:12", [] { return std::make_unique<TestOx952Card>(); },
     {"OX952_Open", "OX952_BAR11_BaseAdr", "OX952_BAR05_BaseAdr", "OX952_RegisterAccess"}, 1020},
};

// Test models for some ids of each bridge, and a row that puts an OX952 model
// on 0x302, which the OX9162 library must never reach.
// One register-file card on each bridge.
inline const char* const two_cards = R"(
cards:
  - {bridge: ox9162, device_id: 0x101, bus: 1, slot: 4, model: register-file}
  - {bridge: ox952, device_id: 0x302, bus: 3, slot: 12, model: register-file}
)";

inline const PciCardRow test_card_table[] = {
    {0x7D3E, 0x101, make_device<TestOx9162Card>},
    {0x7D3E, 0x302, make_device<TestOx952Card>},
    {0x7D3E, 0x145, make_device<TestOx9162Card>},
    {0x7D3E, 0x240, make_device<TestOx952Card>},
    {0, 0, nullptr},
};

// Every case starts from empty virtual hardware with both access libraries
// loaded; seam violations are counted instead of aborting, and a case fails
// when there was one.
class PciTest : public ::testing::Test {
protected:
    void SetUp() override {
        ox9162_library().load();
        ox952_library().load();
        ASSERT_TRUE(ox9162_library().loaded() && ox952_library().loaded());
        reset_hardware();
    }
    void TearDown() override {
        uint32_t count = 0;
        char first[256] = "";
        EXPECT_EQ(zk_sim_violations(&count, first, sizeof first), ZK_SIM_OK);
        EXPECT_EQ(count, 0u) << first;
        zk_sim_reset();
    }

    // Empty virtual hardware, violations counted.
    static void reset_hardware() {
        ASSERT_EQ(zk_sim_reset(), ZK_SIM_OK);
        ASSERT_EQ(zk_sim_set_setting("abort_on_violation", 0), ZK_SIM_OK);
    }
    // Replaces the hardware (settings included) with a fixture; violations counted.
    static void load_fixture(const std::string& yaml) {
        ASSERT_EQ(zk_sim_load_fixture_text(yaml.c_str()), ZK_SIM_OK) << zk_sim_refusal();
        ASSERT_EQ(zk_sim_set_setting("abort_on_violation", 0), ZK_SIM_OK);
    }
    static void fail(const char* export_name, const char* device = nullptr, uint32_t call = 0) {
        ASSERT_EQ(zk_sim_fail(export_name, device, call, ZK_CARD_SYSTEM_ERROR), ZK_SIM_OK) << zk_sim_refusal();
    }
    static uint64_t calls(const char* export_name) {
        uint64_t count = 0;
        EXPECT_EQ(zk_sim_call_count(export_name, &count), ZK_SIM_OK) << zk_sim_refusal();
        return count;
    }
    static std::vector<ZkSimCardAccess> card_log(const char* card) {
        std::vector<ZkSimCardAccess> entries(4096);
        uint32_t count = 0;
        EXPECT_EQ(zk_sim_card_log(card, entries.data(), uint32_t(entries.size()), &count), ZK_SIM_OK)
            << zk_sim_refusal();
        entries.resize(count);
        return entries;
    }
    static double cell(const char* card, unsigned window, zk_u32 offset) {
        double value = -1;
        const std::string key = "cell:" + std::to_string(window) + ":" + std::to_string(offset);
        EXPECT_EQ(zk_sim_get(card, key.c_str(), &value), ZK_SIM_OK) << zk_sim_refusal();
        return value;
    }
};

// The code and text of the Error that operation throws (code -1 when none).
template <class Operation>
std::pair<int, std::string> error_of(Operation&& operation) {
    try {
        operation();
    } catch (const Error& e) {
        return {e.code(), e.what()};
    }
    return {-1, ""};
}
