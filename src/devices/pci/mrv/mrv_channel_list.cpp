/*
 * Counts how often the external multiplexer switches groups over one circular pass of a channel
 * list, and can flag the entry at each switch.
 */
#include "devices/pci/mrv/mrv_channel_list.h"

#include "core/channel_codes.h"

int count_group_changes(std::span<const ChannelEntry> list, std::span<bool> changed) {
    int changes = 0;
    bool any = false;
    zk_u32 first = 0, previous = 0;
    size_t first_index = 0;
    const auto mark = [&](size_t i) {
        ++changes;
        if (i < changed.size()) changed[i] = true;
    };
    for (size_t i = 0; i < list.size(); ++i) {
        if (channel_code::kind_of(list[i].param0) != channel_code::Kind::analog) continue;
        const zk_u32 group = channel_code::number_of(list[i].param0) / mrv_inputs_per_group;
        if (!any) first = group, first_index = i;
        else if (group != previous) mark(i);
        any = true;
        previous = group;
    }
    // This closes the circle. Groups 0, 1 give one change at the group-1 entry and one back at the
    // first entry, two in all; one group alone gives none.
    if (any && previous != first) mark(first_index);
    return changes;
}
