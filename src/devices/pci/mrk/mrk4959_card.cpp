// The MRK-4959 cards' operations: counters and their commands, ports, the
// channel list, single readings and the record-memory acquisition.
#include "devices/pci/mrk/mrk4959_card.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "core/channel_codes.h"
#include "core/clock_divider.h"
#include "core/information_items.h"
#include "devices/pci/mrk/mrk_registers.h"

using namespace mrk4959;

namespace {

constexpr double fastest_rate = 100000.0;

// Each counter has its own copy of a register at offset + counter_stride × counter, so counter 2
// is at offset + 2 × counter_stride.
zk_u32 counter_register(zk_u32 offset, zk_u32 counter) { return offset + counter_stride * counter; }

// Command kinds of Zk_Set_Counter_Parameters.
enum Kind : zk_u32 {
    // Kinds run from 1 to 13 in this order, and set_counter_parameters refuses any kind outside
    // kind_register_1 to kind_status_strobe.
    kind_register_1 = 1,
    kind_register_2,
    kind_status_low,
    kind_status_high,
    kind_strobe_low,
    kind_strobe_high,
    kind_option_low,
    kind_option_high,
    kind_command9,
    kind_latched,
    kind_status_byte,
    kind_status_flag,
    kind_status_strobe,
};

} // namespace

const char mrk_4959c_name[] = "MRK-4959C";
const char mrk_4959e_name[] = "MRK-4959E";

PciMrk4959ce::PciMrk4959ce() : PciMrkCard(max_value) { register_info(mrk4959_info); }

// The gates, the command9 flags and both shadows are copied; the command queue and the status
// readings start from their defaults.
PciMrk4959ce::PciMrk4959ce(const PciMrk4959ce& other)
    : PciMrkCard(other), gate_bits(other.gate_bits), command9_flags(other.command9_flags),
      status_bits_shadow(other.status_bits_shadow), option_bits_shadow(other.option_bits_shadow) {}

// ---- opening

void PciMrk4959ce::check_firmware() { expect_firmware(firmware_type, firmware_version); }

void PciMrk4959ce::initialize_card() {
    // Under the staging lock the cache is emptied and every gate is closed. Command9 flags that
    // are already set stay in the gate register.
    std::lock_guard lock(staging_);
    counter_bank_.clear_cache();
    write_gate_register(0);
}

void PciMrk4959ce::write_gate_register(zk_u32 gates) {
    // Only three gate bits are kept, in bits 0 to 2, and counter c's command9 flag goes to bit 4 +
    // c. Gates 0x5 plus the flag of counter 1 give 0x25.
    gate_bits = gates & 0x7;
    zk_u32 value = gate_bits;
    for (zk_u32 c = 0; c < counters; ++c)
        if (command9_flags[c]) value |= 0x10u << c;
    set_reg24(run_register, 0, value);
}

// ---- ports and interrupts

void PciMrk4959ce::config_irq_generation(zk_u32 enable, zk_u32 mask) {
    // The low byte of the mask goes to the interrupt block and the high byte to a register of its
    // own.
    irq.configure(*this, enable != 0, mask & 0xFF);
    set_reg8(irq_mask_high, 0, (mask >> 8) & 0xFF);
}

void PciMrk4959ce::get_di(zk_u32 port, zk_u32 count, zk_u32* values) {
    const zk_u32 n = begin_port_read(port, count, static_cast<zk_u32>(info_number(item::input_ports)), values);
    // Only values[0] is filled here, from mrk::input_port_0.
    if (n > 0) values[0] = get_reg8(mrk::input_port_0);
}

// ---- channel list and single readings

std::optional<ChannelRules> PciMrk4959ce::channel_rules() const {
    // Starts from the shared MRK rules and allows counter settings up to max_value.
    std::optional<ChannelRules> rules = PciMrkCard::channel_rules();
    rules->max_counter_setting = max_value; // the preset loaded at the start
    return rules;
}

double PciMrk4959ce::clamp_sampling_frequency(double frequency, std::span<const ChannelEntry>) {
    // The rate the divider gives, so that it gives the same divider again.
    return divider_clock_hz / divider_for(frequency);
}

zk_u32 PciMrk4959ce::divider_for(double frequency) {
    return clock_divider(divider_clock_hz, frequency, divider_not_faster_than(divider_clock_hz, fastest_rate),
                         max_divider);
}

void PciMrk4959ce::read_single(const SingleReading& reading, zk_u32* values, zk_u32 count) {
    const std::vector<ChannelEntry>& list = *reading.list;
    // A single latch_all command is sent before the loop, so all counters in the list are latched
    // together.
    load_counter(0);
    const zk_u32 n = std::min(count, static_cast<zk_u32>(list.size()));
    for (zk_u32 i = 0; i < n; ++i) {
        const zk_u32 code = list[i].param0;
        switch (channel_code::kind_of(code)) {
        case channel_code::Kind::counter:
            values[i] = get_reg24(counter_register(counter_value, channel_code::number_of(code)));
            break;
        case channel_code::Kind::port:
            values[i] = get_reg8(mrk::input_port_0);
            break;
        default:
            values[i] = timer.read(*this);
            break;
        }
    }
}

// ---- acquisition

void PciMrk4959ce::prepare_acquisition() {
    const zk_u32 mode = acquisition_mode.load();
    // Modes with the top bit set, which are negative as an int, are Error 102; any other mode goes
    // on.
    if (static_cast<int>(mode) < 0) throw Error(102);
    // Every mode but 1 samples at the divider's pace.
    if (mode != acquisition_hardware_only) {
        if (!(sampling_frequency.load() > 0.0)) throw Error(105);
        // The rounded rate is stored so that start_timer computes the same divider from it.
        sampling_frequency.store(clamp_sampling_frequency(sampling_frequency.load(), run_channels()));
    }
    // Stops the sampling unit and empties its memory: no record of an earlier run.
    set_reg8(sampling_control, 0, sampling_stopped);
    // The lock is held to the end. Earlier staged presets are dropped and each listed counter's
    // param1 becomes its preset. The presets are written and loaded, and only then are the listed
    // counters' gates opened.
    std::lock_guard lock(staging_);
    counter_bank_.discard_staged();
    zk_u32 run_mask = 0;
    for (const ChannelEntry& entry : run_channels()) {
        if (channel_code::kind_of(entry.param0) != channel_code::Kind::counter) continue;
        const zk_u32 c = channel_code::number_of(entry.param0);
        counter_bank_.stage(c, entry.param1);
        run_mask |= 1u << c;
    }
    save_counter_locked();
    write_gate_register(run_mask);
}

void PciMrk4959ce::start_timer() {
    const zk_u32 mode = acquisition_mode.load();
    // Mode 1 neither writes the divider nor starts the sampling unit; mode 2 runs the unit in its
    // timed form.
    if (mode == acquisition_hardware_only) return;
    set_reg24(sampling_divider, 0, divider_for(sampling_frequency.load()));
    set_reg8(sampling_control, 0, mode == acquisition_timed ? sampling_run_timed : sampling_run);
}

zk_u32 PciMrk4959ce::read_sample_count() {
    // The 16-bit count is read right after a 1 is written to the same register.
    set_reg8(record_count, 0, 1);
    return get_reg16(record_count);
}

zk_u32 PciMrk4959ce::read_samples(std::vector<Record>& records, zk_u32 wanted) {
    const zk_u32 waiting = read_sample_count();
    // When fewer than wanted are waiting, nothing is taken and the waiting count is returned, so
    // the caller sees n < wanted.
    if (waiting == 0 || waiting < wanted) return waiting;
    const zk_u32 n = std::min(waiting, records_per_pass);
    for (zk_u32 i = 0; i < n; ++i) {
        Record& record = records[i];
        // The counters and the value are read before the port, because reading the port removes
        // the record.
        for (zk_u32 c = 0; c < counters; ++c)
            record.counters[c] = get_reg24(record_counter_0 + record_counter_stride * c);
        record.value = get_reg24(record_value);
        record.port = get_reg8(record_port); // takes the record away
    }
    return n;
}

// Each record becomes one frame in list order: counter channels take their counter, port channels
// the port, and any other channel the record's value. There is one push per record.
void PciMrk4959ce::push_records(const std::vector<Record>& records, zk_u32 count, std::vector<zk_u32>& frame) {
    const std::vector<ChannelEntry>& list = run_channels();
    for (zk_u32 r = 0; r < count; ++r) {
        const Record& record = records[r];
        for (size_t i = 0; i < list.size(); ++i) {
            const zk_u32 code = list[i].param0;
            switch (channel_code::kind_of(code)) {
            case channel_code::Kind::counter:
                frame[i] = record.counters[channel_code::number_of(code)];
                break;
            case channel_code::Kind::port:
                frame[i] = record.port;
                break;
            default:
                frame[i] = record.value;
                break;
            }
        }
        push_samples(frame.data(), static_cast<int>(list.size()));
    }
}

void PciMrk4959ce::acquisition_body() {
    start_timer();
    // About a tenth of a second of records per read, at most 513.
    const double f = sampling_frequency.load();
    // At 1000 Hz this gives trunc(100 + 1) = 101, at 20 kHz 513, and at 5 Hz trunc(1.5) = 1.
    const zk_u32 batch = static_cast<zk_u32>(std::trunc(std::min(f * 0.1, 512.0) + 1.0));
    std::vector<Record> records(records_per_pass);
    std::vector<zk_u32> frame(run_channels().size());
    while (!stop_acquisition_flag.load()) {
        if (get_reg8(sampling_control) & sampling_ended) {
            // What the card captured before it ended is handed out, then the end is told.
            while (const zk_u32 n = read_samples(records, 1)) push_records(records, n, frame);
            throw Error(104);
        }
        const zk_u32 n = read_samples(records, batch);
        // With fewer than batch waiting nothing was taken, so the thread yields and polls again.
        if (n < batch) {
            std::this_thread::yield();
            continue;
        }
        push_records(records, n, frame);
    }
}

// ---- counters

void PciMrk4959ce::load_counter(zk_u32 mode) {
    // Mode 0 only latches every counter and leaves the cache alone. Any other mode copies the
    // latched registers into the cache under the staging lock.
    if (mode == 0) {
        set_reg8(counter_command, 0, latch_all);
        return;
    }
    std::lock_guard lock(staging_);
    counter_bank_.load_cache(counters, [this](zk_u32 c) { return get_reg24(counter_register(counter_latched, c)); });
}

// n is clamped first; a non-zero from_cache reads the cache, otherwise the counter_value registers
// are read live.
void PciMrk4959ce::get_counter(zk_u32* values, zk_u32 first, zk_u32 count, int from_cache) {
    const zk_u32 n = counter_range(*this, first, count);
    std::lock_guard lock(staging_);
    counter_bank_.read(values, first, n, from_cache,
                       [this](zk_u32 c) { return get_reg24(counter_register(counter_value, c)); });
}

void PciMrk4959ce::save_counter() {
    std::lock_guard lock(staging_);
    save_counter_locked();
}

void PciMrk4959ce::save_counter_locked() {
    // Staged presets go to their counters' value registers in ascending order. The load command is
    // the written mask shifted by four: counters 0 and 2 give 0x50, and nothing staged gives 0.
    const zk_u32 written = counter_bank_.take_staged(
        [this](zk_u32 c, zk_u32 preset) { set_reg24(counter_register(counter_value, c), 0, preset); });
    // Loads the presets just written (also when there are none).
    set_reg8(counter_command, 0, written << 4);
}

// Takes a snapshot under the staging lock: the flag bit, each counter's status byte, and its two
// flags from bits c and 4 + c of the status register.
void PciMrk4959ce::load_counter_status() {
    std::lock_guard lock(staging_);
    status_bit = get_reg8(status_flag) & flag_bit;
    const zk_u32 bits = get_reg8(status_bits);
    for (zk_u32 c = 0; c < counters; ++c) {
        status_bytes[c] = get_reg8(counter_register(counter_status, c));
        status_flags[c][0] = bits & (1u << c);
        status_flags[c][1] = bits & (0x10u << c);
    }
}

// Answers from the snapshot taken by load_counter_status: what 1 and 2 give the two flags, 3 the
// status byte and 4 the card's flag bit; any other value is Error 9.
void PciMrk4959ce::get_counter_status(zk_u32 counter, zk_u32 what, int* out) {
    check_counter_number(*this, counter);
    std::lock_guard lock(staging_);
    switch (what) {
    case 1: *out = status_flags[counter][0]; break;
    case 2: *out = status_flags[counter][1]; break;
    case 3: *out = static_cast<int>(status_bytes[counter]); break;
    case 4: *out = status_bit; break;
    default: throw Error(9);
    }
}

// All checks come before the lock and the queue: the counter number, a kind from 1 to 13, and
// max_value for both register kinds and the latched kind.
void PciMrk4959ce::set_counter_parameters(zk_u32 counter, zk_u32 kind, zk_u32 value) {
    check_counter_number(*this, counter);
    if (kind < kind_register_1 || kind > kind_status_strobe) throw Error(9);
    if ((kind == kind_register_1 || kind == kind_register_2 || kind == kind_latched) && value > max_value)
        throw Error(7);
    std::lock_guard lock(staging_);
    command_queue.push_back({counter, kind, value});
}

void PciMrk4959ce::save_counter_parameters() {
    std::lock_guard lock(staging_);
    // Register, latched and status-byte kinds are written at once, in queue order. Bit kinds only
    // update the shadows and the strobe mask, which are written once after the loop, so a later
    // command for the same bit wins.
    bool write_status_bits = false, write_option_bits = false, write_gates = false, strobe_status = false;
    zk_u32 strobes = 0;
    for (const CounterCommand& command : command_queue) {
        const zk_u32 c = command.counter;
        const bool on = command.value != 0;
        // Sets or clears one bit of a shadow: on = false with bit 0x20 turns 0x25 into 0x05.
        const auto assign = [on](zk_u32& shadow, zk_u32 bit) { shadow = on ? shadow | bit : shadow & ~bit; };
        switch (command.kind) {
        case kind_register_1: set_reg24(counter_register(counter_command_1, c), 0, command.value); break;
        case kind_register_2: set_reg24(counter_register(counter_command_2, c), 0, command.value); break;
        case kind_status_low: assign(status_bits_shadow, 1u << c), write_status_bits = true; break;
        case kind_status_high: assign(status_bits_shadow, 0x10u << c), write_status_bits = true; break;
        case kind_strobe_low: if (on) strobes |= 1u << c; break;
        // Strobe bits are only ever added; a later zero does not remove them.
        case kind_strobe_high: if (on) strobes |= 0x10u << c; break;
        case kind_option_low: assign(option_bits_shadow, 1u << c), write_option_bits = true; break;
        case kind_option_high: assign(option_bits_shadow, 0x10u << c), write_option_bits = true; break;
        case kind_command9: command9_flags[c] = on, write_gates = true; break;
        case kind_latched: set_reg24(counter_register(counter_latched, c), 0, command.value); break;
        case kind_status_byte: set_reg8(counter_register(counter_status, c), 0, command.value & 0xFF); break;
        case kind_status_flag: set_reg8(status_flag, 0, on ? flag_bit : 0); break;
        case kind_status_strobe: strobe_status = strobe_status || on; break;
        }
    }
    command_queue.clear();
    // Each register is written only when a command touched it, in this order: status bits,
    // strobes, options, gates, status strobe.
    if (write_status_bits) set_reg8(status_bits, 0, status_bits_shadow);
    if (strobes != 0) set_reg8(strobe_bits, 0, strobes);
    if (write_option_bits) set_reg8(option_bits, 0, option_bits_shadow);
    // Rewrites the gates unchanged so that the register picks up the new command9 flags.
    if (write_gates) write_gate_register(gate_bits);
    if (strobe_status) set_reg8(status_strobe, 0, flag_bit);
}
