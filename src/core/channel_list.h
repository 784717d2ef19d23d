#pragma once
// The channel list of a device: entries set one at a time by callers, read by
// starts and single readings only as copies taken under the list's own lock,
// so no family ever reads entries while a caller changes them.
#include <array>
#include <bitset>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "zorek_lyn36.h"

// Positions of every channel list: the entries a list can hold at most.
constexpr int channel_list_capacity = 769;

struct ChannelEntry {
    zk_u32 param0; // family-defined, typically the channel code
    zk_u32 param1; // family-defined, typically the range or the counter setting
};

// A list as a start or a single reading took it; it never changes.
using ChannelSnapshot = std::shared_ptr<const std::vector<ChannelEntry>>;

// What a family checks a new entry against: the list as it is, under its lock.
struct ChannelListView {
    std::span<const ChannelEntry> entries; // every position, set or not
    const std::bitset<channel_list_capacity>& set;
    int count; // the length the new entry declares
};

class ChannelList {
public:
    // check(view) runs under the lock before the entry is stored, so that a
    // rule over the other entries holds against a caller on another thread.
    // Errors 106 (index not below count) and 109 (count above channel_list_capacity)
    // come first.
    template <class Check>
    void set(zk_u32 index, ChannelEntry entry, int count, Check&& check) {
        // Unsigned, so a negative count is "too many".
        const zk_u32 declared = static_cast<zk_u32>(count);
        std::lock_guard lock(mutex_);
        check_position(index, declared);
        check(ChannelListView{entries_, set_, count});
        entries_[index] = entry;
        set_.set(index);
        count_ = count;
    }
    void clear();
    int size() const;
    // The declared entries; Error 103 for an empty list, 111 when one below
    // the count was never set.
    ChannelSnapshot complete() const;

private:
    static void check_position(zk_u32 index, zk_u32 declared);

    mutable std::mutex mutex_;
    std::array<ChannelEntry, channel_list_capacity> entries_{};
    std::bitset<channel_list_capacity> set_;
    int count_ = 0;
};
