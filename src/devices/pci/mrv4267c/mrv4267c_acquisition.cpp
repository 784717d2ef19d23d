// The MRV-4267C cards' channel list, timing, single scans and the
// acquisition body that drains the card's FIFO.
#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>
#include <thread>

#include "core/channel_codes.h"
#include "core/clock_divider.h"
#include "core/information_items.h"
#include "devices/pci/mrv4267c/mrv4267c_card.h"
#include "devices/pci/mrv4267c/mrv4267c_registers.h"
#include "devices/pci/mrv/mrv_channel_list.h"

using namespace mrv4267c;
using channel_code::Kind;

namespace {

constexpr double conversion_us = 10.0;    // one analog entry
constexpr double extra_settling_us = 20.0; // bit 7 of an analog setting
constexpr double other_entry_us = 1.0;
constexpr zk_u32 compat_counter_limit = 0xFFFF;
constexpr auto single_scan_limit = std::chrono::milliseconds(100);

} // namespace

// ---- channel list and timing

std::optional<ChannelRules> PciMrv4267cx::channel_rules() const {
    ChannelRules rules;
    rules.list_length = ChannelRules::ListLength::before_entry; // the card holds no longer a list
    rules.range_mask = ~extra_settling_bit;
    rules.timer = {true};
    if (compatibility_mode()) {
        rules.counter.items = rules.port.items = &embedded_device();
        rules.max_counter_setting = compat_counter_limit;
    }
    return rules;
}

double PciMrv4267cx::clamp_sampling_frequency(double frequency, std::span<const ChannelEntry> list) {
    return scan_clock_hz / scan_divider(frequency, list);
}

zk_u32 PciMrv4267cx::scan_divider(double frequency, std::span<const ChannelEntry> list) {
    double scan_us = 0.0;
    for (const ChannelEntry& entry : list) {
        if (channel_code::kind_of(entry.param0) != Kind::analog) {
            scan_us += other_entry_us;
            continue;
        }
        const int range = static_cast<int>(entry.param1 & ~extra_settling_bit);
        scan_us += conversion_us + parameter_number(mrv_first_range_delay + range) +
                   ((entry.param1 & extra_settling_bit) ? extra_settling_us : 0.0);
    }
    scan_us += count_group_changes(list) * parameter_number(mrv_multiplexer_delay);
    double fastest = info_number(item::max_scan_frequency);
    if (scan_us > 0.0) fastest = std::min(fastest, 1e6 / scan_us);
    // Whole dividers of the scan clock only: the rate handed back is the one
    // the card runs at, and gives the same divider at the start. A list too
    // slow for the slowest rate still gets it (its delay bytes stop at 255 us).
    return clock_divider(scan_clock_hz, frequency, divider_not_faster_than(scan_clock_hz, fastest),
                         divider_not_slower_than(scan_clock_hz, info_number(item::min_scan_frequency), max_divider));
}

zk_u32 PciMrv4267cx::divider_for(double frequency) { return clock_divider(scan_clock_hz, frequency, 1, max_divider); }

int PciMrv4267cx::decode_threshold(double frequency, int bytes_per_scan) {
    if (bytes_per_scan <= 0) return 0;
    const double tenth = std::isfinite(frequency) ? std::trunc(0.1 * frequency) : 0.0;
    const int scans = static_cast<int>(std::clamp(tenth, 0.0, 512.0)) + 1;
    return std::min(scans * bytes_per_scan, ring_bytes / bytes_per_scan * bytes_per_scan);
}

void PciMrv4267cx::program_channel_list(bool compatibility) {
    const std::span<const ChannelEntry> list = run_channels();
    // The entries at a group change also wait for the multiplexer.
    const auto changed_flags = std::make_unique<bool[]>(list.size());
    const std::span<bool> changed(changed_flags.get(), list.size());
    count_group_changes(list, changed);
    const double multiplexer_us = parameter_number(mrv_multiplexer_delay);

    ScanLayout programmed;
    programmed.compatibility = compatibility;
    set_reg8(list_selector, 0, select_entries);
    for (size_t i = 0; i < list.size(); ++i) {
        const zk_u32 code = list[i].param0, setting = list[i].param1;
        const zk_u32 number = channel_code::number_of(code);
        zk_u32 entry = 0;
        switch (channel_code::kind_of(code)) {
        case Kind::analog: {
            const int range = static_cast<int>(setting & ~extra_settling_bit);
            double delay = parameter_number(mrv_first_range_delay + range) + conversion_us +
                           (changed[i] ? multiplexer_us : 0.0) +
                           ((setting & extra_settling_bit) ? extra_settling_us : 0.0);
            delay = std::clamp(delay, 0.0, double(max_delay_byte)); // in double: no conversion overflows
            entry = (static_cast<zk_u32>(delay) << 24) | ((setting & 0xFF) << 16) | code;
            programmed.entries.push_back({ScanEntry::Kind::analog, 2, 0});
            break;
        }
        case Kind::counter:
            if (compatibility) {
                set_reg16(compat_setting, number, setting & compat_counter_limit);
                entry = entry_compat_counter + number;
                programmed.entries.push_back({ScanEntry::Kind::counter, 2, 0});
            } else {
                // Its setting is the preset the counter starts from.
                counter_bank_.stage(number, setting);
                entry = entry_counter + number;
                programmed.entries.push_back({ScanEntry::Kind::counter, 4, 0});
            }
            break;
        case Kind::port:
            entry = entry_ports;
            programmed.entries.push_back({ScanEntry::Kind::ports, 2, number == 0 ? 0 : 1});
            break;
        default:
            entry = entry_value;
            programmed.entries.push_back({ScanEntry::Kind::value, 4, 0});
            break;
        }
        set_reg32(list_port, 0, entry);
        programmed.bytes_per_scan += programmed.entries.back().bytes;
    }
    set_reg8(list_selector, 0, select_length);
    set_reg32(list_port, 0, static_cast<zk_u32>(list.size()) - 1);
    if (!compatibility) save_counter_locked();
    layout = std::move(programmed);
}

// ---- start and stop

void PciMrv4267cx::prepare_acquisition() {
    const zk_u32 mode = acquisition_mode.load();
    if (static_cast<int>(mode) < 0) throw Error(102);
    // The mode is latched with the layout: the list, the body and single
    // scans all follow the one the card was programmed in.
    const bool compatibility = compatibility_mode();
    reset_acquisition_registers(compatibility);
    {
        std::lock_guard lock(staging_);
        program_channel_list(compatibility);
    }
    if (mode == acquisition_hardware_only) {
        set_reg8(scan_control, 0, control_single);
        check_started();
    } else {
        start_timer();
    }
}

void PciMrv4267cx::start_timer() {
    set_reg8(list_selector, 0, select_divider);
    set_reg32(list_port, 0, divider_for(sampling_frequency.load()));
    set_reg8(scan_control, 0, acquisition_mode.load() == acquisition_timed ? control_timed : control_triggered);
    check_started();
}

void PciMrv4267cx::check_started() {
    if (get_reg8(scan_control) & status_start_refused) {
        set_reg8(scan_control, 0, control_stop);
        throw Error(151);
    }
}

void PciMrv4267cx::start_acquisition(zk_u32 mode) {
    // Checked before the lock: a stop holding it may be joining this thread.
    if (runs_on_this_thread()) throw Error(100);
    FamilyTurn control(*this, start_stop_);
    PciTimerCard::start_acquisition(mode);
}

void PciMrv4267cx::stop_acquisition() {
    // A refused stop changes nothing, on the card either.
    if (runs_on_this_thread()) throw Error(100);
    FamilyTurn control(*this, start_stop_);
    if (acquisition_mode.load() == acquisition_idle) throw Error(101);
    std::exception_ptr failure;
    try {
        PciTimerCard::stop_acquisition();
    } catch (...) {
        // The stop is complete: what ended the run is reported once the
        // engine is stopped too.
        failure = std::current_exception();
    }
    set_reg8(scan_control, 0, control_stop);
    if (failure) std::rethrow_exception(failure);
}

// ---- the body

zk_u32 PciMrv4267cx::read_fifo_count() {
    set_reg8(fifo_count, 0, 1);
    return get_reg16(fifo_count);
}

zk_u32 PciMrv4267cx::drain(CyclicBuffer<unsigned char>& ring, zk_u32 n) {
    // What does not fit stays in the card for the next pass.
    const zk_u32 room = static_cast<zk_u32>(ring.capacity() - ring.size());
    const zk_u32 take = std::min(n, room);
    for (zk_u32 i = 0; i < take; ++i) {
        const unsigned char byte = static_cast<unsigned char>(get_reg8(fifo_data));
        ring.write(&byte, 1);
    }
    return take;
}

bool PciMrv4267cx::fifo_overflowed() { return get_reg8(scan_control) & status_overflow; }

void PciMrv4267cx::decode_scan(const unsigned char* bytes, zk_u32* values, zk_u32 count) const {
    const zk_u32 n = std::min(count, static_cast<zk_u32>(layout.entries.size()));
    for (zk_u32 i = 0; i < n; ++i) {
        const ScanEntry& entry = layout.entries[i];
        zk_u32 value = 0;
        if (entry.kind == ScanEntry::Kind::ports) {
            value = bytes[entry.port];
        } else {
            for (int b = entry.bytes - 1; b >= 0; --b) value = value << 8 | bytes[b];
        }
        values[i] = value;
        bytes += entry.bytes;
    }
}

void PciMrv4267cx::push_scans(CyclicBuffer<unsigned char>& ring, std::vector<unsigned char>& scan,
                              std::vector<zk_u32>& frame) {
    const int bytes = layout.bytes_per_scan;
    while (ring.size() >= bytes) {
        ring.read(scan.data(), bytes);
        decode_scan(scan.data(), frame.data(), static_cast<zk_u32>(frame.size()));
        push_samples(frame.data(), static_cast<int>(frame.size()));
    }
}

// Bytes behind a gap are never decoded as if they followed on, and no card
// is trusted to take no byte after one. A FIFO loses bytes only when full,
// and takes one behind the gap only after a byte was read out. So once the
// overflow bit reads set, the bytes known to be from before the gap are
// those of a level latched while the bit last read clear and not drained
// yet, or, of the level latched now, all but as many bytes as were read
// since the bit last read clear. The bit is read before each level is
// latched and again after each drain that took bytes.
void PciMrv4267cx::acquisition_body() {
    const int bytes = layout.bytes_per_scan;
    if (bytes <= 0) return;
    const int threshold = decode_threshold(sampling_frequency.load(), bytes);
    CyclicBuffer<unsigned char> ring(ring_bytes);
    std::vector<unsigned char> scan(static_cast<size_t>(bytes));
    std::vector<zk_u32> frame(layout.entries.size());
    const auto end_at_the_gap = [&](zk_u32 taken_since_clear, zk_u32 latched_left) {
        const zk_u32 level = read_fifo_count();
        const zk_u32 beyond_taken = level > taken_since_clear ? level - taken_since_clear : 0;
        zk_u32 before_gap = std::min(level, std::max(latched_left, beyond_taken));
        // All of them, however often the ring must be decoded to make room.
        while (before_gap > 0) {
            push_scans(ring, scan, frame);
            const zk_u32 taken = drain(ring, before_gap);
            if (taken == 0) break;
            before_gap -= taken;
        }
        push_scans(ring, scan, frame);
        throw Error(104);
    };
    while (!stop_acquisition_flag.load()) {
        if (fifo_overflowed()) end_at_the_gap(0, 0);
        const zk_u32 latched = read_fifo_count();
        const zk_u32 taken = drain(ring, latched);
        if (taken > 0 && fifo_overflowed()) end_at_the_gap(taken, latched - taken);
        if (ring.size() < threshold) {
            std::this_thread::yield();
            continue;
        }
        push_scans(ring, scan, frame);
    }
}

// ---- single scans

void PciMrv4267cx::read_single(const SingleReading& reading, zk_u32* values, zk_u32 count) {
    std::lock_guard lock(staging_);
    set_reg8(single_scan, 0, 1);
    const auto start = std::chrono::steady_clock::now();
    while (get_reg8(single_scan) & single_busy) {
        // A stop ends the card's scan: its bytes never come.
        if (run_ended(reading)) return;
        if (std::chrono::steady_clock::now() - start >= single_scan_limit) {
            if (get_reg8(single_scan) & single_busy) throw Error(153);
            break;
        }
    }
    std::vector<unsigned char> scan(static_cast<size_t>(layout.bytes_per_scan));
    for (unsigned char& byte : scan) byte = static_cast<unsigned char>(get_reg8(single_data));
    std::vector<zk_u32> frame(layout.entries.size());
    decode_scan(scan.data(), frame.data(), static_cast<zk_u32>(frame.size()));
    std::copy_n(frame.begin(),
                std::min({count, static_cast<zk_u32>(reading.list->size()), static_cast<zk_u32>(frame.size())}),
                values);
}
