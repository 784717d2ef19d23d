/*
 * Implements what all MRK counter cards share: the constructor hands the timer and interrupt
 * registers to PciTimerCard and the preset limit to the counter bank, and output ports are written
 * byte by byte. Counter presets are staged in the counter bank, while starts and stops collect in
 * two masks. Both are kept under the staging lock until save_start_stop_counter combines the masks
 * with run_bits() and writes them through the derived card's write_run_bits.
 */
#include "devices/pci/mrk/mrk_card.h"

#include "core/information_items.h"
#include "devices/pci/mrk/mrk_registers.h"

PciMrkCard::PciMrkCard(zk_u32 max_preset)
    : PciTimerCard(PciTimer(mrk::timer_period, mrk::timer_irq_bit),
                   PciIrq(mrk::irq_mask, mrk::irq_status, mrk::irq_acknowledge, mrk::irq_enable)),
      counter_bank_(max_preset) {}

void PciMrkCard::set_do(zk_u32 port, zk_u32 count, const zk_u32* values) {
    // Index 0 selects output_port_0 and every other index output_port_1, so only two registers can
    // ever be written.
    const zk_u32 n = clamp_port_range(port, count, static_cast<zk_u32>(info_number(item::output_ports)));
    for (zk_u32 i = 0; i < n; ++i)
        set_reg8(port + i == 0 ? mrk::output_port_0 : mrk::output_port_1, 0, values[i] & 0xFF);
}

std::optional<ChannelRules> PciMrkCard::channel_rules() const {
    ChannelRules rules;
    rules.analog = {};
    rules.counter = {true, item::counters};
    rules.port = {true, item::input_ports};
    rules.timer = {true};
    return rules;
}

void PciMrkCard::set_counter(const zk_u32* values, zk_u32 first, zk_u32 count) {
    const zk_u32 n = counter_range(*this, first, count);
    std::lock_guard lock(staging_);
    counter_bank_.stage(values, first, n);
}

void PciMrkCard::start_counter(zk_u32 counter) {
    if (counter_range(*this, counter, 1) == 0) return;
    std::lock_guard lock(staging_);
    // A counter that counter_range does not admit is dropped without staging anything.
    start_mask |= 1u << counter;
}

void PciMrkCard::stop_counter(zk_u32 counter) {
    if (counter_range(*this, counter, 1) == 0) return;
    std::lock_guard lock(staging_);
    stop_mask |= 1u << counter;
}

void PciMrkCard::save_start_stop_counter() {
    std::lock_guard lock(staging_);
    // Start bits are ORed in before stop bits are cleared, so a stop wins: running 0b001, start
    // 0b110 and stop 0b010 give 0b111 & ~0b010 = 0b101. Both masks are then emptied so the next
    // save starts fresh.
    write_run_bits((run_bits() | start_mask) & ~stop_mask);
    start_mask = stop_mask = 0;
}
