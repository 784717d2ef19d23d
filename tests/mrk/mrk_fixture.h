#pragma once
// MRK counter cards end to end: virtual cards behind the OX952 bridge, a
// configuration with an alias per card, and the exports of an in-process
// library context.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/call_numbers.h"
#include "core/channel_codes.h"
#include "core/error.h"
#include "support/error_code.h"
#include "support/virtual_card_test.h"
#include "zorek_outside/card_access.h"

constexpr zk_u32 mrk_4959c = 0x210;
constexpr zk_u32 mrk_4959e = 0x212;
constexpr zk_u32 mrk_4262c = 0x214;
constexpr zk_u32 mrk_4262e = 0x216;

using channel_code::counter_code;
using channel_code::port_code;

using Writes = std::vector<std::pair<zk_u32, zk_u32>>;

// The cells of a 24-bit write at offset, lowest first.
inline Writes cells24(zk_u32 offset, zk_u32 value) {
    return {{offset, value & 0xFF}, {offset + 4, (value >> 8) & 0xFF}, {offset + 8, (value >> 16) & 0xFF}};
}
inline Writes operator+(Writes a, const Writes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class MrkTest : public VirtualCardTest {
protected:
    MrkTest() { violation_meaning = "the driver used a register against the card's map"; }

    // The list of codes with settings, expecting success.
    void list(unsigned int handle, const std::vector<std::pair<zk_u32, zk_u32>>& entries) {
        for (int result : configure_channels(handle, entries)) EXPECT_EQ(result, 0);
    }
    // Register writes to the register window since the last clear_log.
    Writes register_writes(size_t i = 0) const { return writes(i); }
    // Reads of the register window since the last clear_log, their offsets in order.
    std::vector<zk_u32> register_reads(size_t i = 0) const {
        std::vector<ZkSimCardAccess> entries(8192);
        uint32_t count = 0;
        EXPECT_EQ(zk_sim_card_log(card(i).c_str(), entries.data(), uint32_t(entries.size()), &count), ZK_SIM_OK);
        std::vector<zk_u32> offsets;
        for (uint32_t k = 0; k < count; ++k)
            if (entries[k].direction == ZK_SIM_READ && entries[k].window == ZK_CARD_WINDOW_REGISTERS)
                offsets.push_back(entries[k].offset);
        return offsets;
    }
    // Writes to the UART window since the last clear_log, as (register, value).
    Writes uart_writes(size_t i = 0) const {
        std::vector<ZkSimCardAccess> entries(8192);
        uint32_t count = 0;
        EXPECT_EQ(zk_sim_card_log(card(i).c_str(), entries.data(), uint32_t(entries.size()), &count), ZK_SIM_OK);
        Writes found;
        for (uint32_t k = 0; k < count; ++k)
            if (entries[k].direction == ZK_SIM_WRITE && entries[k].window == ZK_CARD_WINDOW_UART)
                found.emplace_back(entries[k].offset / 4, entries[k].value);
        return found;
    }
    // info_text's text, or its Error's code and message.
    static std::pair<int, std::string> information(unsigned int handle) {
        try {
            return {0, info_text(handle)};
        } catch (const Error& e) {
            return {e.code(), e.what()};
        }
    }
};
