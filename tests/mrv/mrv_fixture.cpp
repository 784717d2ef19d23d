#include "mrv_fixture.h"

#include <cstdio>

void MrvTest::install(const std::vector<MrvCardEntry>& list, bool fixture_file) {
    std::vector<CardEntry> card_list;
    for (const MrvCardEntry& card : list) card_list.push_back({card.device_id, card.alias, card.options, card.parameters});
    VirtualCardTest::install(card_list, fixture_file);
}

std::vector<int> MrvTest::configure(unsigned int handle, const std::vector<Channel>& list) {
    std::vector<std::pair<zk_u32, zk_u32>> entries;
    for (const Channel& c : list) entries.emplace_back(c.code, c.setting);
    return configure_channels(handle, entries);
}

::testing::AssertionResult MrvTest::frames_in_order(const std::vector<zk_u32>& samples,
                                                    const std::vector<Channel>& list, zk_u32 first_index) {
    const size_t width = list.size();
    if (samples.size() % width != 0) return ::testing::AssertionFailure() << "a partial frame";
    // The card holds one setting per counter: the one of its last entry.
    zk_u32 counter_setting[2] = {0, 0};
    for (const Channel& c : list)
        if (c.code >= 256) counter_setting[c.code - 256] = c.setting;
    zk_u32 index = first_index;
    for (size_t frame = 0; frame < samples.size() / width; ++frame, ++index) {
        for (size_t j = 0; j < width; ++j) {
            const Channel& c = list[j];
            const zk_u32 expected =
                c.code < 256 ? ((((c.setting * 32 + c.code) & 0xFF) << 8) + index) & 0xFFFF
                             : (counter_setting[c.code - 256] + index + (c.code - 256) * 0x8000) & 0xFFFF;
            const zk_u32 got = samples[frame * width + j];
            if (got != expected) {
                // AssertionResult streams each value on its own: std::hex would not last.
                char words[64];
                std::snprintf(words, sizeof words, ": 0x%X, expected 0x%X", got, expected);
                return ::testing::AssertionFailure() << "frame " << frame << " column " << j << words;
            }
        }
    }
    return ::testing::AssertionSuccess() << samples.size() / width << " frames";
}
