#pragma once
// MRV-4267C cards end to end: virtual cards behind the OX952 bridge, a
// configuration with an alias per card, and the exports of an in-process
// library context.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/call_numbers.h"
#include "core/channel_codes.h"
#include "support/error_code.h"
#include "support/virtual_card_test.h"

constexpr zk_u32 id_4267cl = 0x240;
constexpr zk_u32 id_4267cs = 0x242;
constexpr zk_u32 id_4267ce = 0x244;

using channel_code::counter_code;
using channel_code::port_code;
constexpr int compatibility_mode = 252;

using Entries = std::vector<std::pair<zk_u32, zk_u32>>;
using Writes = std::vector<std::pair<zk_u32, zk_u32>>;

class Mrv4267cTest : public VirtualCardTest {
protected:
    Mrv4267cTest() { violation_meaning = "the driver used a register against the card's map"; }

    unsigned int open_card(zk_u32 device_id = id_4267cs, const std::string& options = "signal: self-describing",
                           std::map<int, double> parameters = {}) {
        install({{device_id, "a", options, std::move(parameters)}});
        return open("a");
    }
    void list(unsigned int handle, const Entries& entries) {
        for (int result : configure_channels(handle, entries)) EXPECT_EQ(result, 0);
    }
    static int set_parameter(unsigned int handle, int id, double value) {
        return Zk_Set_Parameters(handle, static_cast<unsigned int>(id), value, nullptr, 1, 0);
    }
    // The list entries the card holds, as written through its list port.
    std::vector<zk_u32> card_list() const {
        std::vector<zk_u32> entries;
        const int length = int(model("list_length"));
        for (int n = 0; n < length; ++n) entries.push_back(zk_u32(model("list_entry:" + std::to_string(n))));
        return entries;
    }
};
