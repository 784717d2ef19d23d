// The MRV cards' operations: opening, parameters, the channel list and its
// programming, ports, analog outputs, counter modes and single scans.
#include "devices/pci/mrv/mrv_card.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "core/channel_codes.h"
#include "core/clock_divider.h"
#include "core/information_items.h"
#include "core/settling_delay.h"
#include "devices/pci/mrv/mrv_channel_list.h"
#include "devices/pci/mrv/mrv_registers.h"

namespace {

// Counter settings are written with set_reg16, so they must fit in 16 bits.
constexpr zk_u32 max_counter_setting = 0xFFFF;
// Each counter's mode takes two bits of counter_modes, so modes run from 0 to 3.
constexpr zk_u32 max_counter_mode = 3;
// The count of range delay parameters and range_delay registers; ranges at or above it add no
// delay.
constexpr int input_ranges = 6;

using channel_code::Kind;

} // namespace

// ---- construction

PciMrv4x::PciMrv4x(int memory_size, zk_u32 memory_mode_bits)
    : memory_size(memory_size), memory_mode_bits(memory_mode_bits) {
    // Every MRV card gets the common info and parameters; the derived constructors add delays and
    // averaging on top.
    register_info(mrv_common_info);
    register_parameters(mrv_parameters_all);
}


PciMrv4x57::PciMrv4x57() : PciMrv4x(256, 0x00) {}

// The mode bits 0x0E are ORed into the MPU command in timed and external modes.
PciMrv4x67::PciMrv4x67() : PciMrv4x(65536, 0x0E) { register_parameters(mrv_parameters_delays); }

PciMrv4367::PciMrv4367() : PciMrv4x(65536, 0x0E) {
    register_parameters(mrv_parameters_delays);
    register_parameters(mrv_parameters_averaging);
}

// ---- maps

double PciMrv4x::delay_parameter(int id) const {
    const double microseconds = parameter_number(id);
    // A delay is checked every time it is read, not only when it is set, so a bad configured value
    // fails where it is used.
    check_settling_delay(microseconds);
    return microseconds;
}

// ---- opening and parameters

void PciMrv4x::open() {
    // A failing step closes the device and releases the card again.
    open_with([this] {
        // The card is stopped and reset to page 0 and its counter modes before the configured
        // parameters are loaded.
        initialize_card();
        load_configured_parameters();
    });
}

void PciMrv4x::load_configured_parameters() {
    if (!alias_parameters) return;
    // The delays follow parameter 0 as the alias sets it (else as it is).
    const auto mode = alias_parameters->find(mrv_initialisation_mode);
    // The alias's own value of parameter 0 is preferred. For example, an alias setting it to 1
    // while the current value is 0 still loads the delays.
    const double taken = mode != alias_parameters->end() ? mode->second.num : parameter_number(mrv_initialisation_mode);
    std::vector<int> ids{mrv_initialisation_mode};
    if (taken != 0.0) {
        const std::vector<int> delays = delay_parameters(input_ranges);
        ids.insert(ids.end(), delays.begin(), delays.end());
    }
    load_configured_values(ids, false, [](int id, double value) {
        if (is_delay_parameter(id, input_ranges)) check_settling_delay(value);
    });
}

void PciMrv4367::load_configured_parameters() {
    PciMrv4x::load_configured_parameters();
    if (!alias_parameters) return;
    // Averaging follows its own mode as the delays follow parameter 0.
    load_configured_parameter(mrv_averaging_mode);
    // Reads the averaging mode just loaded; when it is zero, the averaging value is left as it is.
    if (parameter_number(mrv_averaging_mode) != 0.0) load_configured_parameter(mrv_averaging);
}

void PciMrv4x::check_parameter(int id, double num) const {
    // Delays are checked against the settling limits before the base checks.
    if (is_delay_parameter(id, input_ranges)) check_settling_delay(num);
    PciDeviceOx9162::check_parameter(id, num);
}

// ---- channel list

std::optional<ChannelRules> PciMrv4x::channel_rules() const {
    ChannelRules rules;
    rules.max_counter_setting = max_counter_setting;
    return rules;
}

MrvScanLayout PciMrv4x::scan_layout(std::span<const ChannelEntry> list) {
    MrvScanLayout layout;
    layout.channels = static_cast<int>(list.size());
    for (const ChannelEntry& entry : list) {
        const zk_u32 code = entry.param0;
        const Kind kind = channel_code::kind_of(code);
        if (kind == Kind::analog) ++layout.analog_entries;
        else if (kind == Kind::counter) layout.counter_mask |= 1u << channel_code::number_of(code);
    }
    // A counter named twice is still scanned once.
    const int counters = std::popcount(layout.counter_mask);
    layout.words_per_scan = layout.analog_entries + counters;
    layout.counter_position[0] = layout.analog_entries;
    // Example: 3 analog entries with counters 0 and 1 give words_per_scan 5 and positions 3 and 4.
    // With only counter 1, position[1] is 3 + 0 = 3.
    layout.counter_position[1] = layout.analog_entries + static_cast<int>(layout.counter_mask & 1u);
    return layout;
}

// ---- timing

double PciMrv4x::min_sampling_period() {
    const double fastest = info_number(item::max_scan_frequency);
    // A zero maximum scan frequency yields a zero period rather than a division by zero.
    return fastest > 0.0 ? 1.0 / fastest : 0.0;
}

double PciMrv4367::min_sampling_period() {
    // Averaging adds 40 µs to each entry's time.
    constexpr double averaging_time = 0.00004;
    return PciMrv4x::min_sampling_period() + (parameter_number(mrv_averaging) != 0.0 ? averaging_time : 0.0);
}

double PciMrv4x::range_delay(zk_u32 range) {
    if (range >= static_cast<zk_u32>(input_ranges)) return 0.0;
    return delay_parameter(mrv_first_range_delay + static_cast<int>(range)) / 1e6;
}

double PciMrv4x::multiplexer_delay(std::span<const ChannelEntry> list) {
    // Converts microseconds to seconds, multiplied by the number of multiplexer group changes in
    // the list.
    return delay_parameter(mrv_multiplexer_delay) / 1e6 * count_group_changes(list);
}

zk_u32 PciMrv4x::scan_divider_for(double frequency) {
    return clock_divider(mrv::scan_clock_hz, frequency, 1, mrv::max_scan_divider);
}

// ---- card steps

void PciMrv4x::write_mpu_page(zk_u32 page) {
    set_reg8(mrv::page_select, 0, page);
    // The shadow lets copy_samples skip rewriting a page that is already selected.
    page_shadow = page & 0xFF;
}

void PciMrv4x::initialize_card() {
    write_mpu_page(0);
    set_reg8(mrv::mpu_mode, 0, mrv::mode_stop);
    std::lock_guard lock(counter_modes_mutex_);
    // The mode register is rewritten from the shadow under the same lock config_scan_counter uses,
    // so the two writes never interleave.
    set_reg8(mrv::counter_mode, 0, counter_modes);
}

void PciMrv4x::set_counter_mode(zk_u32 mode, zk_u32 counter) {
    if (counter >= info_number(item::scan_counters)) throw Error(5);
    // Both checks come before counter_modes changes, so a refused call leaves it as it was.
    if (mode > max_counter_mode) throw Error(9);
    const zk_u32 shift = 2 * counter;
    // Example: counter 1, mode 2 gives shift 2; bits 2-3 are cleared and 0b1000 is set.
    counter_modes = (counter_modes & ~(0x3u << shift)) | mode << shift;
}

void PciMrv4x::clear_channel_registers() {
    for (int i = 0; i < mrv::channel_list_cells; ++i) set_reg8(mrv::channel_list, static_cast<zk_u32>(i), 0);
    set_reg16(mrv::counter_setting, 0, 0);
    set_reg8(mrv::averaging_switch, 0, 0);
}

void PciMrv4x::write_delay_registers() {
    set_reg8(mrv::multiplexer_delay, 0, static_cast<zk_u32>(delay_parameter(mrv_multiplexer_delay)));
    for (int r = 0; r < input_ranges; ++r)
        set_reg8(mrv::range_delay, static_cast<zk_u32>(r),
                 static_cast<zk_u32>(delay_parameter(mrv_first_range_delay + r)));
}

void PciMrv4x::program_channel_list() {
    // Every refusal before the first write: entries past the 32 list cells
    // would land in the control block (cell 40 starts the MPU).
    const std::vector<ChannelEntry>& list = run_channels();
    const MrvScanLayout layout = scan_layout(list);
    if (layout.analog_entries > mrv::channel_list_cells) throw Error(109);
    // These calls evaluate every delay only for their checks, so a bad delay is refused before any
    // register is written.
    for (zk_u32 r = 0; r < static_cast<zk_u32>(input_ranges); ++r) range_delay(r);
    multiplexer_delay(list);
    const bool timed = acquisition_mode.load() == acquisition_timed;
    // Outside timed mode the divider stays 0, which also keeps SampleReader from watching for
    // overruns.
    const zk_u32 divider = timed ? scan_divider_for(sampling_frequency.load()) : 0;

    initialize_card();
    clear_channel_registers();
    set_reg8(mrv::programming_start, 0, 1);
    write_delay_registers();
    zk_u32 analog = 0;
    zk_u32 mask = 0;
    for (const auto& [code, setting] : list) {
        if (channel_code::kind_of(code) == Kind::analog) {
            // Each cell holds setting * 32 + code, cut to a byte; for example, setting 1 and code
            // 3 give 35.
            set_reg8(mrv::channel_list, analog++, (setting * 32 + code) & 0xFF);
        } else if (channel_code::kind_of(code) == Kind::counter) {
            const zk_u32 k = channel_code::number_of(code);
            mask |= 1u << k;
            set_reg16(mrv::counter_setting, k, setting & 0xFFFF);
        }
    }
    set_reg8(mrv::analog_entry_count, 0, analog);
    set_reg8(mrv::counter_enable_mask, 0, mask);
    if (timed) set_reg16(mrv::scan_divider, 0, divider);
    // SampleReader takes the divider and entry time from here to bound how fast the MPU can come
    // round the memory.
    programmed_divider_ = divider;
    programmed_entry_time_ = min_sampling_period();
}

void PciMrv4367::program_channel_list() {
    PciMrv4x::program_channel_list();
    // Written after the base programming, because clear_channel_registers sets the switch to 0.
    set_reg8(mrv::averaging_switch, 0, parameter_number(mrv_averaging) != 0.0 ? 1 : 0);
}

zk_u32 PciMrv4x::read_mpu_address() {
    constexpr int attempts = 5;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        const zk_u32 high = get_reg8(mrv::mpu_address_high);
        const zk_u32 low = get_reg8(mrv::mpu_address_low);
        // The low byte may have carried into the high byte between the reads.
        if (get_reg8(mrv::mpu_address_high) == high) return high << 8 | low;
    }
    throw Error(154);
}

// ---- ports, outputs, counters

void PciMrv4x::config_scan_counter(zk_u32 mode, zk_u32 counter) {
    std::lock_guard lock(counter_modes_mutex_);
    set_counter_mode(mode, counter);
    set_reg8(mrv::counter_mode, 0, counter_modes);
}

void PciMrv4x::get_di(zk_u32 port, zk_u32 count, zk_u32* values) {
    const zk_u32 n = begin_port_read(port, count, static_cast<zk_u32>(info_number(item::input_ports)), values);
    // Only the first value is filled, from the single input register.
    if (n > 0) values[0] = get_reg8(mrv::input_port);
}

void PciMrv4x::set_do(zk_u32 port, zk_u32 count, const zk_u32* values) {
    const zk_u32 n = clamp_port_range(port, count, static_cast<zk_u32>(info_number(item::output_ports)));
    // Only the first value is written.
    if (n > 0) set_reg8(mrv::output_port, 0, values[0] & 0xFF);
}

void PciMrv4x::set_ao(zk_u32 channel, zk_u32 count, const zk_u32* codes) {
    const zk_u32 outputs = static_cast<zk_u32>(info_number(item::analog_outputs));
    if (outputs == 0) not_supported();
    const zk_u32 n = clamp_port_range(channel, count, outputs);
    // Each output channel has its own 16-bit register, indexed by channel + i.
    for (zk_u32 i = 0; i < n; ++i) set_reg16(mrv::analog_output, channel + i, codes[i] & 0xFFFF);
}

// ---- single scans

void PciMrv4x::read_single(const SingleReading& reading, zk_u32* values, zk_u32 count) {
    const std::vector<ChannelEntry>& list = *reading.list;
    set_reg8(mrv::single_scan_start, 0, 1);
    const auto start = std::chrono::steady_clock::now();
    while (get_reg8(mrv::mpu_status) & mrv::status_single_scan_busy) {
        // A stop ends the MPU's single scans: the scan would never finish.
        if (run_ended(reading)) return;
        if (std::chrono::steady_clock::now() - start >= mrv_mpu_wait_limit) {
            // The busy bit is checked once more, so a scan that finishes right at the limit is not
            // an error.
            if (get_reg8(mrv::mpu_status) & mrv::status_single_scan_busy) throw Error(153);
            break;
        }
    }
    // Only the first min(count, list size) values are written. Analog results are taken in list
    // order and counters by their number; entries of other kinds leave their value untouched.
    const zk_u32 n = std::min(count, static_cast<zk_u32>(list.size()));
    zk_u32 analog = 0;
    for (zk_u32 i = 0; i < n; ++i) {
        const zk_u32 code = list[i].param0;
        if (channel_code::kind_of(code) == Kind::analog) values[i] = get_reg16(mrv::single_scan_result, analog++);
        else if (channel_code::kind_of(code) == Kind::counter)
            values[i] = get_reg16(mrv::single_scan_counter, channel_code::number_of(code));
    }
}
