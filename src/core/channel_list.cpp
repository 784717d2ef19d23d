/*
 * Takes the list's lock for every read and reset, and builds snapshots only from a fully set run
 * of the declared length.
 */
#include "core/channel_list.h"

#include "core/error.h"

void ChannelList::check_position(zk_u32 index, zk_u32 declared) {
    if (index >= declared) throw Error(106);
    if (declared > static_cast<zk_u32>(channel_list_capacity)) throw Error(109);
}

void ChannelList::clear() {
    std::lock_guard lock(mutex_);
    set_.reset();
    count_ = 0;
}

int ChannelList::size() const {
    std::lock_guard lock(mutex_);
    return count_;
}

ChannelSnapshot ChannelList::complete() const {
    std::lock_guard lock(mutex_);
    // Positions at or past count_ may still be marked set from an earlier, longer list; only those
    // below count_ are checked and copied.
    if (count_ == 0) throw Error(103);
    for (int index = 0; index < count_; ++index)
        if (!set_.test(static_cast<size_t>(index))) throw Error(111);
    return std::make_shared<const std::vector<ChannelEntry>>(entries_.begin(), entries_.begin() + count_);
}
