#include "devices/pci/mrv/mrv_channel_list.h"

#include "core/channel_codes.h"

int count_group_changes(std::span<const ChannelEntry> list) {
    int changes = 0;
    bool any = false;
    zk_u32 first = 0, previous = 0;
    for (const ChannelEntry& entry : list) {
        if (channel_code::kind_of(entry.param0) != channel_code::Kind::analog) continue;
        const zk_u32 group = channel_code::number_of(entry.param0) / mrv_inputs_per_group;
        if (!any) first = group;
        else if (group != previous) ++changes;
        any = true;
        previous = group;
    }
    if (any && previous != first) ++changes;
    return changes;
}
