#pragma once
// What a channel-list entry may name on a device: a value each family fills
// in from its tables, and the one check every entry passes before the list
// stores it.
#include <cstdint>

#include "core/channel_list.h"
#include "core/information_items.h"

class GenericDevice;

// One kind of entry: whether the device takes it at all, and the information
// item its number stays below (0: any number).
struct ChannelKindRule {
    bool allowed = false;
    int bound_item = 0;
    // The device whose items bound the kind: null for the device itself; a
    // card standing in for another device names that one.
    const GenericDevice* items = nullptr;
};

struct ChannelRules {
    // As most families take them: inputs, counters and ports of the scan
    // items; no timer.
    ChannelKindRule analog{true, item::analog_inputs};
    ChannelKindRule counter{true, item::scan_counters};
    ChannelKindRule port{true, item::scan_ports};
    ChannelKindRule timer{};
    // The bits of an input's param1 that name its range (below
    // item::input_ranges of the inputs' device); the others are flags.
    zk_u32 range_mask = 0xFFFFFFFF;
    // The largest param1 a counter entry may carry: the preset or setting the
    // hardware takes.
    zk_u32 max_counter_setting = 0xFFFFFFFF;
    // Whether a list longer than the device's item::max_channels (where it
    // names one) is refused after the entry's own checks or before them.
    enum class ListLength { after_entry, before_entry } list_length = ListLength::after_entry;
    // The family's rule of a new entry against the others, run under the
    // list's lock once its position is checked; null: none.
    void (*in_list)(const ChannelListView& list, zk_u32 index, ChannelEntry entry) = nullptr;
};

// Error 107 for a kind the rules refuse or a number at or beyond its bound,
// 108 for an input's range or a counter's setting beyond the rules, 109 for a
// list longer than item::max_channels of device.
void check_channel_entry(const ChannelRules& rules, const GenericDevice& device, ChannelEntry entry, int count);
