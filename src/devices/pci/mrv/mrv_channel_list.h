#pragma once
// Rules over a whole channel list that the MRV cards share with the cards
// that take MRV lists.
#include <span>

#include "core/generic_device.h"

// The external multiplexer switches its analog inputs in blocks of eight.
constexpr zk_u32 mrv_inputs_per_group = 8;

// Group changes of the list's analog entries (group = input / 8), the list
// taken as a circle: the first analog entry follows the last. changed, when
// given (one flag per entry), marks the entries that start a new group (the
// first analog entry for the change back to it).
int count_group_changes(std::span<const ChannelEntry> list, std::span<bool> changed = {});
