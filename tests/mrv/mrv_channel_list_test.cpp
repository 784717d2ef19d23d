// Rules over a whole MRV channel list: the external multiplexer's group
// changes, which cost its delay once each per scan.
#include <gtest/gtest.h>

#include <vector>

#include "devices/pci/mrv/mrv_channel_list.h"

namespace {

// Inputs keep their number as the code, so the cases treat number / 8 as the group: input(9) is in
// group 1, and the range only fills the second field.
ChannelEntry input(zk_u32 number, zk_u32 range = 0) { return {number, range}; }
// Counters are coded from 256 up; the cases expect them to belong to no group and to be passed
// over.
ChannelEntry counter(zk_u32 number) { return {256 + number, 0}; }

// Each case expects the changes to be counted circularly: {input(0), input(8)} goes 0 to 1 and
// back from 1 to 0, which makes 2.
TEST(MrvChannelList, group_changes_count_each_switch_to_another_block_of_eight_around_the_circle) {
    struct Case {
        const char* what;
        std::vector<ChannelEntry> list;
        int changes;
    };
    const Case cases[] = {
        {"an empty list", {}, 0},
        {"counters only", {counter(0), counter(1)}, 0},
        {"one input", {input(9)}, 0},
        {"one group", {input(0), input(7), input(3)}, 0},
        {"two groups: there and back", {input(0), input(8)}, 2},
        {"three groups", {input(0), input(8), input(16)}, 3},
        {"counters between are skipped", {input(0), counter(0), input(8), counter(1)}, 2},
        {"the last entry's group is the first one's", {input(0), input(8), input(1)}, 2},
        {"a group named again later", {input(3), input(11), input(12), input(4)}, 2},
        {"the range is no part of the group", {input(8, 5), input(15, 0)}, 0},
    };
    // Streaming c.what names the failing case in the report.
    for (const Case& c : cases) EXPECT_EQ(count_group_changes(c.list), c.changes) << c.what;
}

} // namespace
