// The MRV-4267C cards' operations: compatibility mode, opening, parameters,
// ports, analog outputs and counters.
#include "devices/pci/mrv4267c/mrv4267c_card.h"

#include <algorithm>
#include <cmath>

#include "core/information_items.h"
#include "core/settling_delay.h"
#include "devices/pci/mrv4267c/mrv4267c_registers.h"

using namespace mrv4267c;

namespace {

// The count handed to both is_delay_parameter and delay_parameters, so check_delay and the delay
// load at open agree on which ids are delays.
constexpr int input_ranges = 6;

// The card takes any delay the delay byte can carry, and clips longer ones.
void check_delay(int id, double microseconds) {
    // The negated test rejects NaN, infinities and negatives alike with Error 11: -1 or NaN
    // throws, while 300 passes and the card clips it. Ids that are not delays pass untouched.
    if (is_delay_parameter(id, input_ranges) && !(std::isfinite(microseconds) && microseconds >= 0.0)) throw Error(11);
}

// Counters sit 32 cells apart: counter 1's count is at 512 + 32 = 544 and its view cell at 528 +
// 32 = 560.
zk_u32 counter_register(zk_u32 offset, zk_u32 counter) { return offset + counter_stride * counter; }

// Command kinds of Zk_Set_Counter_Parameters.
constexpr zk_u32 kind_output_enable = 9;
// set_counter_parameters accepts kinds 9 to 13, but only 9, 10 and 11 reach the card in
// save_counter_parameters.
constexpr zk_u32 kind_cache_value = 10;
constexpr zk_u32 kind_status = 11;
constexpr zk_u32 last_kind = 13; // 12 and 13 are taken and do nothing

} // namespace

// Wires the interval timer and interrupt registers, then registers the family's info rows and
// parameter table; the model class adds any output rows after this.
PciMrv4267cx::PciMrv4267cx()
    : PciTimerCard(PciTimer(timer_period, timer_irq_bit), PciIrq(irq_mask, irq_status, irq_acknowledge, irq_enable)) {
    register_info(mrv4267c_info);
    register_parameters(mrv4267c_parameters);
}

// Members left out of the list take their default initialisers: an empty bank and command queue,
// zero status bytes, no layout and fresh mutexes.
PciMrv4267cx::PciMrv4267cx(const PciMrv4267cx& other)
    : PciTimerCard(other), counter_modes{other.counter_modes[0], other.counter_modes[1]},
      output_value(other.output_value), output_enables{other.output_enables[0], other.output_enables[1]} {}

// ---- compatibility mode

bool PciMrv4267cx::compatibility_mode() const {
    // A NaN counts as on, as any other value but 0.
    return !(parameter_number(mrv4267c_compatibility_mode) == 0.0);
}

// The mode is read on every call, so changing 252 changes the reported name without reopening.
const char* PciMrv4267cx::type_name() const {
    return compatibility_mode() ? embedded_device().type_name() : own_type_name();
}

// Guards the 32-bit counter operations, which the counterpart does not have.
void PciMrv4267cx::refuse_in_compatibility_mode() const {
    if (compatibility_mode()) not_supported();
}

// ---- opening and parameters

void PciMrv4267cx::open() {
    // The engine is stopped and the switch register written before the configured parameters load.
    open_with([this] {
        // With 252 as this object holds it: the configured one reaches the
        // card at the next start.
        reset_acquisition_registers(compatibility_mode());
        load_configured_parameters();
    });
}

void PciMrv4267cx::load_configured_parameters() {
    // Without alias parameters nothing is loaded and the table defaults stand.
    if (!alias_parameters) return;
    load_configured_parameter(mrv_initialisation_mode);
    // A NaN in parameter 0 also loads the delays, because NaN != 0 holds. Each delay passes
    // through check_delay.
    if (parameter_number(mrv_initialisation_mode) != 0.0) {
        load_configured_values(delay_parameters(input_ranges), false, check_delay);
    }
    // 252 is loaded last, after the delays.
    load_configured_parameter(mrv4267c_compatibility_mode);
}

// The delay check runs first, so a bad delay fails with Error 11 before the base class checks
// anything.
void PciMrv4267cx::check_parameter(int id, double num) const {
    check_delay(id, num);
    PciTimerCard::check_parameter(id, num);
}

// The stop is written before the switch, so the mode never changes under a running engine.
void PciMrv4267cx::reset_acquisition_registers(bool compatibility) {
    set_reg8(scan_control, 0, control_stop);
    set_reg8(compat_switch, 0, compatibility ? 1 : 0);
}

// ---- ports and outputs

void PciMrv4267cx::get_di(zk_u32 port, zk_u32 count, zk_u32* values) {
    // In compatibility mode the port count comes from the counterpart, otherwise from this card's
    // own info.
    const GenericDevice& limits = compatibility_mode() ? embedded_device() : *this;
    const zk_u32 n = begin_port_read(port, count, static_cast<zk_u32>(limits.info_number(item::input_ports)), values);
    // Only index 0 reads register 0; every later index reads register 8.
    for (zk_u32 i = 0; i < n; ++i) values[i] = get_reg8(port + i == 0 ? input_port_0 : input_port_1);
}

void PciMrv4267cx::set_do(zk_u32 port, zk_u32 count, const zk_u32* values) {
    // Only values[0] is written, masked to 8 bits (0x1A5 writes 0xA5), and only when the clamp
    // leaves at least one port.
    if (clamp_port_range(port, count, static_cast<zk_u32>(info_number(item::output_ports))) > 0)
        set_reg8(output_port, 0, values[0] & 0xFF);
}

void PciMrv4267cx::set_ao(zk_u32 channel, zk_u32 count, const zk_u32* codes) {
    const zk_u32 outputs = static_cast<zk_u32>(info_number(item::analog_outputs));
    // Cards that register no output rows report no outputs and refuse here.
    if (outputs == 0) not_supported();
    const zk_u32 n = clamp_port_range(channel, count, outputs);
    const bool compatibility = compatibility_mode();
    for (zk_u32 i = 0; i < n; ++i) {
        // With compatibility on, 0x1ABC masks to 0x1ABC, times 16 gives 0x1ABC0, and masking again
        // leaves 0xABC0.
        zk_u32 code = codes[i] & 0xFFFF;
        // The counterpart's 12-bit code at the top of the 16-bit converter.
        if (compatibility) code = (code * 16) & 0xFFFF;
        set_reg16(analog_output, channel + i, code);
    }
}

void PciMrv4267cx::write_output_registers(zk_u32 value) {
    // Stored, so a later change of the enables rewrites the same value.
    output_value = value & 0xFF;
    // Bit 0 enables counter 0's output, bit 1 counter 1's.
    set_reg8(mrv4267c::output_enables, 0, (output_enables[0] ? 1 : 0) | (output_enables[1] ? 2 : 0));
    set_reg8(mrv4267c::output_value, 0, output_value);
}

// ---- counters

zk_u32 PciMrv4267cx::set_counter_mode(zk_u32 mode, zk_u32 counter) {
    // A counter past item scan_counters is Error 5; a mode above 3 is Error 9.
    if (counter >= info_number(item::scan_counters)) throw Error(5);
    if (mode > 3) throw Error(9);
    counter_modes[counter] = mode;
    // Both stored modes are packed, so the register keeps the other counter's mode. For example,
    // modes 2 (counter 0) and 3 (counter 1) give 3*4 + 2 = 14.
    return counter_modes[1] * 4 + counter_modes[0];
}

void PciMrv4267cx::config_scan_counter(zk_u32 mode, zk_u32 counter) {
    // Unlike the other counter calls, this one works only in compatibility mode.
    if (!compatibility_mode()) not_supported();
    std::lock_guard lock(staging_);
    set_reg8(compat_counter_modes, 0, set_counter_mode(mode, counter));
}

void PciMrv4267cx::load_counter(zk_u32 mode) {
    refuse_in_compatibility_mode();
    // Mode 0 makes the card capture every counter into its cache cell. Any other mode copies both
    // view cells into the bank's cache.
    if (mode == 0) {
        set_reg8(capture, 0, capture_all);
        return;
    }
    std::lock_guard lock(staging_);
    // The view cells also hold the status bytes, so values must be selected before reading.
    set_reg8(view_select, 0, view_values);
    counter_bank_.load_cache(2, [this](zk_u32 k) { return get_reg32(counter_register(counter_view, k)); });
}

void PciMrv4267cx::get_counter(zk_u32* values, zk_u32 first, zk_u32 count, int from_cache) {
    refuse_in_compatibility_mode();
    const zk_u32 n = counter_range(*this, first, count);
    std::lock_guard lock(staging_);
    counter_bank_.read(values, first, n, from_cache,
                       [this](zk_u32 k) { return get_reg32(counter_register(counter_value, k)); });
}

void PciMrv4267cx::set_counter(const zk_u32* values, zk_u32 first, zk_u32 count) {
    refuse_in_compatibility_mode();
    const zk_u32 n = counter_range(*this, first, count);
    std::lock_guard lock(staging_);
    // Only stages the presets; nothing reaches the card until save_counter.
    counter_bank_.stage(values, first, n);
}

void PciMrv4267cx::save_counter() {
    refuse_in_compatibility_mode();
    std::lock_guard lock(staging_);
    save_counter_locked();
}

// The caller holds staging_. The result goes to two bit-per-counter registers, so the counters
// that were given presets load them and then capture them.
void PciMrv4267cx::save_counter_locked() {
    const zk_u32 written = counter_bank_.take_staged(
        [this](zk_u32 k, zk_u32 preset) { set_reg32(counter_register(counter_value, k), 0, preset); });
    set_reg8(load_presets, 0, written);
    set_reg8(capture, 0, written);
}

void PciMrv4267cx::load_counter_status() {
    refuse_in_compatibility_mode();
    std::lock_guard lock(staging_);
    set_reg8(view_select, 0, view_status);
    for (zk_u32 k = 0; k < 2; ++k) counter_status[k] = get_reg8(counter_register(counter_view, k));
}

void PciMrv4267cx::get_counter_status(zk_u32 counter, zk_u32 what, int* out) {
    refuse_in_compatibility_mode();
    check_counter_number(*this, counter);
    // Only 3 is accepted. The byte comes from the last load_counter_status, not from the card.
    if (what != 3) throw Error(9);
    std::lock_guard lock(staging_);
    *out = static_cast<int>(counter_status[counter]);
}

void PciMrv4267cx::set_counter_parameters(zk_u32 counter, zk_u32 kind, zk_u32 value) {
    refuse_in_compatibility_mode();
    check_counter_number(*this, counter);
    if (kind < kind_output_enable || kind > last_kind) throw Error(9);
    std::lock_guard lock(staging_);
    // Only queued; nothing reaches the card until save_counter_parameters.
    counter_commands.push_back({counter, kind, value});
}

void PciMrv4267cx::save_counter_parameters() {
    refuse_in_compatibility_mode();
    std::lock_guard lock(staging_);
    // The enable register is written once after the loop, however many enable commands were
    // queued.
    bool enables_changed = false;
    for (const CounterCommand& command : counter_commands) {
        switch (command.kind) {
        case kind_output_enable:
            // A later enable command for the same counter overrides an earlier one.
            output_enables[command.counter] = command.value != 0;
            enables_changed = true;
            break;
        case kind_cache_value:
            // The view is selected again for each command, since a preceding status command may
            // have switched it.
            set_reg8(view_select, 0, view_values);
            set_reg32(counter_register(counter_view, command.counter), 0, command.value);
            break;
        case kind_status:
            // The status bytes share their cells with the values: select them first.
            set_reg8(view_select, 0, view_status);
            set_reg8(counter_register(counter_view, command.counter), 0, command.value & 0xFF);
            break;
        // Kinds 12 and 13 are accepted but ignored here.
        default:
            break;
        }
    }
    // The stored output value is rewritten alongside the new enables.
    if (enables_changed) write_output_registers(output_value);
    counter_commands.clear();
}
