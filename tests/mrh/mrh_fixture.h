#pragma once
// MRH cards end to end: virtual cards behind both bridges, a configuration
// with an alias per card, and the exports of an in-process library context.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/call_numbers.h"
#include "core/channel_codes.h"
#include "support/error_code.h"
#include "support/virtual_card_test.h"

// Device ids of the four models.
constexpr zk_u32 mrh_4552 = 0x101;  // OX9162, four ports of either direction
constexpr zk_u32 mrh_4852 = 0x102;  // OX9162, two fixed inputs and two fixed outputs
constexpr zk_u32 mrh_4553c = 0x302; // OX952, six ports of either direction
constexpr zk_u32 mrh_4853c = 0x304; // OX952, five inputs and five outputs on six registers

using channel_code::port_code;

class MrhTest : public VirtualCardTest {
protected:
    MrhTest() { violation_meaning = "the driver used a register against the card's map"; }

    // Zk_Set_Parameters of a number, for this connection only.
    static int set_parameter(unsigned int handle, int id, double value) {
        return Zk_Set_Parameters(handle, static_cast<unsigned int>(id), value, nullptr, 1, 0);
    }
    // Zk_Config_IRQTimer with frequency; the rate handed back (and its code in *code).
    static double irq_timer(unsigned int handle, double frequency, double period = 0, int* code = nullptr) {
        const int result = Zk_Config_IRQTimer(handle, &frequency, &period);
        if (code) *code = result;
        else EXPECT_EQ(result, 0);
        return frequency;
    }
    // The channel list of codes, expecting success.
    void list(unsigned int handle, const std::vector<zk_u32>& codes) {
        std::vector<std::pair<zk_u32, zk_u32>> entries;
        for (zk_u32 code : codes) entries.emplace_back(code, 0);
        for (int result : configure_channels(handle, entries)) EXPECT_EQ(result, 0);
    }
    // Writes to the direction register since the last clear_log.
    std::vector<zk_u32> direction_writes(size_t i = 0) const { return writes_to(128, i); }
};
