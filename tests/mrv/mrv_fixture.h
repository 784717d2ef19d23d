#pragma once
// MRV cards end to end: virtual cards from a fixture, a configuration with an
// alias per card, and the exports of an in-process library context.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/virtual_hardware_test.h"

// One card of the fixture and its configured alias.
struct MrvCardSpec {
    zk_u32 device_id;
    std::string alias;
    std::string options = "signal: self-describing"; // fixture options of the model
    std::map<int, double> parameters = {};             // alias values over the type's defaults
};

// A channel-list entry: an input with its range, or a counter with its setting.
struct Channel {
    zk_u32 code;
    zk_u32 setting = 0;
};
inline Channel input(zk_u32 number, zk_u32 range = 0) { return {number, range}; }
inline Channel counter(zk_u32 number, zk_u32 setting = 0) { return {256 + number, setting}; }

// The type name of a model by device id.
const char* mrv_type_name(zk_u32 device_id);
// The configuration's unique identifier of a card at bus 1, slot.
std::string mrv_unique_identifier(zk_u32 device_id, int slot);

class MrvTest : public VirtualHardwareTest {
protected:
    MrvTest() { violation_meaning = "the driver used a register against the card's map"; }
    // The bridge library loaded and a library context installed.
    void SetUp() override;

    // Cards at bus 1, slots 1, 2, ... in this order, and a configuration with
    // one alias per card. fixture_file: the fixture is written to a file that
    // programs started by the test read too.
    void install(const std::vector<MrvCardSpec>& cards, bool fixture_file = false);
    // The fixture text of install's cards.
    std::string fixture_text() const;
    // Writes the configuration of install's cards.
    void write_configuration() const;

    // The simulator's name of the card at position i of install.
    std::string card(size_t i = 0) const { return "ox9162:1:" + std::to_string(i + 1); }
    double model(const std::string& key, size_t i = 0) const { return sim_get(card(i), key); }
    void set_model(const std::string& key, double value, size_t i = 0) const {
        EXPECT_TRUE(sim_set(card(i), key, value));
    }
    // Register writes logged since the last clear_log, as (offset, value).
    std::vector<std::pair<zk_u32, zk_u32>> writes(size_t i = 0) const;
    size_t accesses(size_t i = 0) const;
    void clear_log() const { zk_sim_clear_logs(); }

    // Zk_Config_Acquisition for every entry; the codes each call returns.
    std::vector<int> configure(unsigned int handle, const std::vector<Channel>& list);
    // Drains the buffer until at least samples are read (10 s at most).
    std::vector<zk_u32> collect(unsigned int handle, size_t samples);

    // Whether every frame of a self-describing stream is whole and in order:
    // each column holds its entry's byte << 8 or its counter's setting and
    // number (0x8000 apart), plus the 16-bit scan index, which runs on by one
    // from first_index.
    static ::testing::AssertionResult frames_in_order(const std::vector<zk_u32>& samples,
                                                      const std::vector<Channel>& list, zk_u32 first_index = 1);

    std::vector<MrvCardSpec> cards;
};
