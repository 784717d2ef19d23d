/*
 * Checks one channel-list entry against a family's ChannelRules. The entry's kind must be allowed,
 * its number must stay below its bounding item, an input's range below item::input_ranges, and a
 * counter's setting within max_counter_setting. The list length must also stay within
 * item::max_channels. The order of the checks decides which error an entry reports when several
 * apply.
 */
#include "core/channel_rules.h"

#include "core/channel_codes.h"
#include "core/error.h"
#include "core/generic_device.h"

namespace {

const ChannelKindRule& rule_of(const ChannelRules& rules, channel_code::Kind kind) {
    using channel_code::Kind;
    // Codes past the timer get this default rule, whose allowed is false, so they give 107.
    static constexpr ChannelKindRule refused{};
    switch (kind) {
    case Kind::analog: return rules.analog;
    case Kind::counter: return rules.counter;
    case Kind::port: return rules.port;
    case Kind::timer: return rules.timer;
    default: return refused;
    }
}

double item_of(const ChannelKindRule& rule, const GenericDevice& device, int id) {
    // The item comes from rule.items when it is set, and from the device otherwise.
    return (rule.items ? *rule.items : device).info_number(id);
}

void check_list_length(const GenericDevice& device, int count) {
    // A device that names its longest list has no room for more.
    if (device.info.count(item::max_channels) &&
        static_cast<zk_u32>(count) > device.info_number(item::max_channels))
        throw Error(109);
}

} // namespace

void check_channel_entry(const ChannelRules& rules, const GenericDevice& device, ChannelEntry entry, int count) {
    using channel_code::Kind;
    if (rules.list_length == ChannelRules::ListLength::before_entry) check_list_length(device, count);
    const Kind kind = channel_code::kind_of(entry.param0);
    const ChannelKindRule& rule = rule_of(rules, kind);
    if (!rule.allowed) throw Error(107);
    // Example: with item::analog_inputs at 16, code 15 passes and code 16 gives 107.
    if (rule.bound_item != 0 && channel_code::number_of(entry.param0) >= item_of(rule, device, rule.bound_item))
        throw Error(107);
    if (kind == Kind::analog && (entry.param1 & rules.range_mask) >= item_of(rule, device, item::input_ranges))
        throw Error(108);
    if (rules.list_length == ChannelRules::ListLength::after_entry) check_list_length(device, count);
    if (kind == Kind::counter && entry.param1 > rules.max_counter_setting) throw Error(108);
}
