#pragma once
// MRV cards end to end: virtual cards from a fixture, a configuration with an
// alias per card, and the exports of an in-process library context.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/virtual_card_test.h"

// One card of the fixture and its configured alias.
struct MrvCardEntry {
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

class MrvTest : public VirtualCardTest {
protected:
    MrvTest() { violation_meaning = "the driver used a register against the card's map"; }

    // Cards at bus 1, slots 1, 2, ... in this order, and a configuration with
    // one alias per card.
    void install(const std::vector<MrvCardEntry>& cards, bool fixture_file = false);

    // Zk_Config_Acquisition for every entry; the codes each call returns.
    std::vector<int> configure(unsigned int handle, const std::vector<Channel>& list);
    // Whether every frame of a self-describing stream is whole and in order:
    // each column holds its entry's byte << 8 or its counter's setting and
    // number (0x8000 apart), plus the 16-bit scan index, which runs on by one
    // from first_index.
    // Timed runs of the open handle judge how far the card's MPU can have
    // come by the manual clock of card i, the time of the virtual world, not
    // by the host's, so that the machine's load never makes a word look
    // written over.
    void judge_overrun_by_card(unsigned int handle, size_t i = 0) const;
    // The samples of a timed run of width entries a scan, at least samples
    // of them, on the card's manual clock: it moves a few scans at a time,
    // each lot only once the driver has taken the one before, so the memory
    // never fills however late the driver's thread runs. memory_words: the
    // card's sample memory.
    std::vector<zk_u32> collect_paced(unsigned int handle, double frequency, size_t width, size_t samples,
                                      double memory_words);
    // Waits (watchdog: 10 s, then abort) until the card's model key reaches value.
    void await_model(const std::string& key, double value, size_t i = 0) const;
    // Reads until the buffer calls report a failure, at most 10 s; returns
    // its code (0: none).
    static int drain_until_failure(unsigned int handle, std::vector<zk_u32>& samples);
    static ::testing::AssertionResult frames_in_order(const std::vector<zk_u32>& samples,
                                                      const std::vector<Channel>& list, zk_u32 first_index = 1);
};
