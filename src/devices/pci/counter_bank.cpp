/*
 * Bounds counter ranges and counter numbers by the device's counter count, and stages presets
 * while a bitmask records which counters are staged.
 */
#include "devices/pci/counter_bank.h"

#include "core/error.h"
#include "core/generic_device.h"
#include "core/information_items.h"

zk_u32 counter_range(GenericDevice& device, zk_u32 first, zk_u32 count) {
    return device.clamp_port_range(first, count, static_cast<zk_u32>(device.info_number(item::counters)));
}

void check_counter_number(const GenericDevice& device, zk_u32 counter) {
    if (counter >= device.info_number(item::counters)) throw Error(5);
}

void CounterBank::stage(zk_u32 counter, zk_u32 preset) {
    if (preset > max_preset_) throw Error(7);
    staged_ |= 1u << counter;
    presets_[counter] = preset;
}

void CounterBank::stage(const zk_u32* values, zk_u32 first, zk_u32 n) {
    // A range stops at the first preset above max_preset_ with Error 7, and the counters before it
    // stay staged.
    for (zk_u32 i = 0; i < n; ++i) stage(first + i, values[i]);
}
