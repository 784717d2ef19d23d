/*
 * Simulates the register window of the MRV-4267C cards, where each register is one byte in a
 * 32-bit cell and the wider ports are built up a cell at a time by WidePort. Counter values and
 * input pins come from Mrv4267cSignals, scanning and the FIFO are handled by Mrv4267cScanEngine,
 * and the timer and interrupt registers by TimerIrqBlock. There is no thread: advance and the
 * advance_us key give CardClock a target time, and run_until runs the engine and the timer up to
 * it. The host uses read8 and write32, and the fixture uses set and get. Writes that change
 * nothing are counted in ignored_writes_, and any access to a window other than the register
 * window is counted in uart_accesses_.
 */
#include "models/mrv4267c.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

#include "access_stall.h"
#include "card_clock.h"
#include "model_key.h"
#include "models/mrv4267c_scan.h"
#include "models/mrv4267c_signals.h"
#include "models/timer_irq_block.h"
#include "numbers.h"
#include "refusal.h"
#include "zorek_outside/card_access.h"
#include "zorek_sim/control.h"

namespace sim {

namespace {

// Registers of the register window, one byte per 32-bit cell.
constexpr uint32_t input_port_0 = 0;          // read: the pins of input port 0
constexpr uint32_t output_port = 4;           // the output byte, read back
constexpr uint32_t input_port_1 = 8;          // read: the pins of input port 1
constexpr uint32_t analog_output = 64;        // + 8k: code of output k, low byte; + 8k + 4: high byte
constexpr uint32_t compat_setting = 128;      // + 8k: counter k's setting for the counterpart, low; + 4: high
constexpr uint32_t compat_counter_modes = 144; // counter modes of the counterpart, stored
constexpr uint32_t compat_switch = 148;       // bit 0: the card behaves as its counterpart
constexpr uint32_t irq_mask_status = 384;     // write: interrupt mask; read: pending sources
constexpr uint32_t irq_acknowledge = 388;     // write: the bits to clear
constexpr uint32_t irq_enable = 396;          // 0x80: the card may raise its interrupt line
constexpr uint32_t fill_level_low = 416;      // write 1: latch the FIFO fill level; read: its low byte
constexpr uint32_t fill_level_high = 420;     // read: the latched level's high byte
constexpr uint32_t fifo_data = 428;           // read: pops a FIFO byte
constexpr uint32_t scan_control = 448;        // write: command; read: start refused, overflow
constexpr uint32_t single_scan = 452;         // write 1: one scan (mode 5); read: bit 0 busy
constexpr uint32_t single_data = 456;         // read: pops a single-scan byte
constexpr uint32_t list_selector = 488;       // what a list-port commit means
constexpr uint32_t list_port = 496;           // 32-bit, 496..508
constexpr uint32_t counter_port = 512;        // + 32k, 32-bit: live counter k / preset k
constexpr uint32_t view_port = 528;           // + 32k, 32-bit: cache / aux k, or status byte k
constexpr uint32_t output_enables = 768;      // bit k: counter k's output enabled, stored
constexpr uint32_t output_value = 772;        // the output value, stored
constexpr uint32_t load_presets = 776;        // bit k: counter k := preset k
constexpr uint32_t capture_counters = 780;    // bit k: cache k := counter k
constexpr uint32_t view_select = 800;         // view of the block at 528 + 32k
constexpr uint32_t timer_period = 1008;       // ms between timer expiries, 0 stops
// Hands the four timer and interrupt offsets to TimerIrqBlock, which read8 and write32 forward
// those offsets to unchanged.
constexpr TimerIrqOffsets timer_irq_registers{timer_period, irq_mask_status, irq_acknowledge, irq_enable};

// Size of the register window; it is only used to build stall_.
constexpr uint32_t window_bytes = 1024;
constexpr uint32_t counter_stride = 32;
constexpr uint32_t pair_stride = 8;
constexpr uint32_t cell = 4;

// Worked offsets: counter_cell(1, 1) = 512 + 32 + 4 = 548, view_cell(1, 3) = 528 + 32 + 12 = 572,
// output_cell(1, 0) = 64 + 8 = 72 and setting_cell(1, 1) = 128 + 8 + 4 = 140. Being constexpr lets
// them serve as case labels in read8 and write32.
constexpr uint32_t counter_cell(unsigned k, unsigned byte) { return counter_port + counter_stride * k + cell * byte; }
constexpr uint32_t view_cell(unsigned k, unsigned byte) { return view_port + counter_stride * k + cell * byte; }
constexpr uint32_t output_cell(unsigned k, unsigned byte) { return analog_output + pair_stride * k + cell * byte; }
constexpr uint32_t setting_cell(unsigned k, unsigned byte) { return compat_setting + pair_stride * k + cell * byte; }

// Which of a block's registers a cell is: block k = (offset - base) / stride,
// byte b its cell within.
struct BlockCell {
    unsigned k;
    unsigned b;
};
// Example: offset 548 with base 512 and stride 32 gives k = 36 / 32 = 1 and b = 36 % 32 / 4 = 1.
// With base 64 and stride 8, offset 76 gives k = 12 / 8 = 1 and b = 12 % 8 / 4 = 1. The offset
// must not lie below base, because the subtraction is unsigned.
constexpr BlockCell block_cell(uint32_t offset, uint32_t base, uint32_t stride) {
    return {(offset - base) / stride, (offset - base) % stride / cell};
}

// Bit 0 of the value read at 452, set while the engine reports a single scan as busy.
constexpr uint8_t single_busy = 0x01;
constexpr uint8_t view_values = 1; // 800: cache on reads, aux on writes
constexpr uint8_t view_status = 0; // 800: status bytes

// The highest list index that pause_after_entry accepts.
constexpr double last_entry = Mrv4267cScanEngine::list_entries - 1;
// Upper limits that set and the options enforce: counter rates up to 1e9 pulses per second,
// pause_us up to 6e7 microseconds (60 s), and at most a million triggers per set call, each of
// which costs one engine call.
constexpr double max_rate = 1e9;
constexpr double max_pause_us = 6e7;
constexpr double max_triggers = 1e6;

// Only a jumpered variant has the two analog outputs, and only there can ao_jumper be chosen.
enum class Outputs { none, jumpered };

struct Variant {
    uint32_t device_id;
    const char* name;
    Outputs outputs;
};

// create_mrv4267c picks a variant by device id; the card keeps a reference into this static table.
constexpr Variant variants[] = {
    {0x240, "MRV-4267CL", Outputs::none},
    {0x242, "MRV-4267CS", Outputs::jumpered},
    {0x244, "MRV-4267CE", Outputs::none},
};

// A 32-bit port written a cell at a time, lowest first; the top cell commits.
struct WidePort {
    // Stays the same between commits, so a cell that is not rewritten keeps its old byte in the
    // next value.
    uint8_t bytes[4] = {};
    uint8_t rewritten = 0; // bit b: cell b written since the last commit

    // Stores byte b; the value at a commit (b = 3), counting a partial one.
    std::optional<uint32_t> write(unsigned b, uint8_t byte, uint64_t& partial_commits) {
        // The byte is stored even at a commit, so the top cell reads back what was written last.
        bytes[b] = byte;
        if (b < 3) {
            rewritten |= uint8_t(1u << b);
            return std::nullopt;
        }
        // A commit is counted as partial unless cells 0, 1 and 2 were all rewritten since the
        // previous one. For example, writing only cell 3 commits with mask 0, the count goes up,
        // and the value still carries the older low bytes.
        if (rewritten != 0x7) ++partial_commits;
        rewritten = 0;
        return value();
    }
    // The top byte is widened to uint32_t before the shift by 24, so a byte of 0x80 or more is not
    // shifted into the sign bit of an int.
    uint32_t value() const { return uint32_t(bytes[0] | bytes[1] << 8 | bytes[2] << 16) | uint32_t(bytes[3]) << 24; }
};

using Key = ModelKey;

// The index of "name:<i>" below count, decimal.
unsigned index_below(const Key& key, unsigned count) {
    // A key without an index is parsed as an empty text, so the checks below refuse it.
    const char* text = key.index ? key.index->c_str() : "";
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    // Requiring the first character to be a digit rejects "-1", "+1" and leading blanks, which
    // strtol would otherwise accept. *end rejects trailing text, and the bound rejects
    // out-of-range values, including strtol's clamp to LONG_MAX. For example, "counter:2" with
    // count 2 is refused and "counter:01" gives 1.
    if (!key.index || *text < '0' || *text > '9' || *end != '\0' || value >= long(count))
        refuse(ZK_SIM_REFUSED, "key %s needs an index from 0 to %u, e.g. %s:0", key.name.c_str(), count - 1,
               key.name.c_str());
    return unsigned(value);
}

// A whole number from 0 to max.
double whole(double value, double max, const char* name) {
    // The negated form also refuses NaN, because every comparison with NaN is false. 2.5 and -1
    // are refused as well.
    if (!(value >= 0 && value <= max && value == std::floor(value)))
        refuse(ZK_SIM_REFUSED, "%s is a whole number from 0 to %.0f, not %g", name, max, value);
    return value;
}

bool flag(double value, const char* name) {
    // Only exactly 0 or 1 is accepted; 0.5 or 2 is refused rather than rounded.
    if (value != 0 && value != 1) refuse(ZK_SIM_REFUSED, "%s is 0 or 1, not %g", name, value);
    return value != 0;
}

// A finite number from 0 to max.
double amount(double value, double max, const char* name) {
    // Written as a negation, like whole, so NaN is refused along with values outside 0..max, such
    // as infinity.
    if (!(value >= 0 && value <= max)) refuse(ZK_SIM_REFUSED, "%s is from 0 to %g, not %g", name, max, value);
    return value;
}

double number_option(const std::string& text, const std::string& name) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // The whole text must parse: an empty text or "12abc" is refused, while "1e3" gives 1000.
    if (text.empty() || *end != '\0')
        refuse(ZK_SIM_REFUSED, "option %s: '%s' is not a number", name.c_str(), text.c_str());
    return value;
}

class Mrv4267cCard final : public CardModel {
public:
    // Members are initialised in declaration order, so signals_ is constructed before engine_
    // receives it. fifo_depth_of reads its option before the loop below, which is why apply_option
    // skips fifo_depth.
    Mrv4267cCard(const Variant& variant, const Options& options)
        : variant_(variant), engine_(signals_, fifo_depth_of(options)),
          timer_irq_(timer_irq_registers, TimerIrqBlock::ExpiryHook{}) {
        // Options are applied one by one, and any unknown name or bad value refuses the whole
        // card.
        for (const auto& [name, text] : options) apply_option(name, text);
    }

    void advance(Time now) override {
        // Nothing runs when the clock gives no target for this host time.
        if (const auto target = clock_.target(now)) run_until(*target);
    }

    uint8_t read8(unsigned window, uint32_t offset) override {
        // Reads from any other window return 0 and are only counted.
        if (window != ZK_CARD_WINDOW_REGISTERS) {
            ++uart_accesses_; // no UART behind this card's window
            return 0;
        }
        switch (offset) {
        case input_port_0:
            return signals_.input_port[0];
        case input_port_1:
            return signals_.input_port[1];
        case output_port:
            return output_latch_;
        case output_cell(0, 0):
        case output_cell(0, 1):
        case output_cell(1, 0):
        case output_cell(1, 1):
            // On variants without outputs these cells read 0, and writes to them are counted as
            // ignored.
            if (!has_outputs()) return 0;
            return ao_byte(offset);
        case setting_cell(0, 0):
        case setting_cell(0, 1):
        case setting_cell(1, 0):
        case setting_cell(1, 1):
            return setting_byte(offset);
        case compat_counter_modes:
            return compat_counter_modes_;
        case compat_switch:
            return compat_switch_;
        case fill_level_low:
            return uint8_t(engine_.fill_level());
        case fill_level_high:
            return uint8_t(engine_.fill_level() >> 8);
        case fifo_data:
            return engine_.pop_fifo();
        case scan_control:
            return engine_.status();
        case single_scan:
            return engine_.single_busy() ? single_busy : 0;
        case single_data:
            return engine_.pop_single();
        case list_selector:
            return engine_.selector();
        case list_port:
        case list_port + 4:
        case list_port + 8:
        case list_port + 12:
            return list_port_.bytes[(offset - list_port) / cell];
        case counter_cell(0, 0):
        case counter_cell(0, 1):
        case counter_cell(0, 2):
        case counter_cell(0, 3):
        case counter_cell(1, 0):
        case counter_cell(1, 1):
        case counter_cell(1, 2):
        case counter_cell(1, 3): {
            const auto [k, b] = block_cell(offset, counter_port, counter_stride);
            // The count is read separately for every cell, so the four bytes of one 32-bit read
            // can come from different instants. A write of bit k to 780 freezes a copy in
            // cache_[k], which the view block then returns.
            return uint8_t(signals_.counter(k, now_ns()) >> 8 * b); // live: the count as the cell is read
        }
        case view_cell(0, 0):
        case view_cell(0, 1):
        case view_cell(0, 2):
        case view_cell(0, 3):
        case view_cell(1, 0):
        case view_cell(1, 1):
        case view_cell(1, 2):
        case view_cell(1, 3): {
            const auto [k, b] = block_cell(offset, view_port, counter_stride);
            // Which register the view cells show depends on the byte last written to 800: 1 shows
            // the cache (and aux on writes), and 0 shows the status byte in cell 0 only. Any other
            // view reads 0 and its writes count as ignored.
            if (view_ == view_values) return uint8_t(cache_[k] >> 8 * b);
            if (view_ == view_status && b == 0) return status_[k];
            return 0;
        }
        case output_enables:
            return output_enables_;
        case output_value:
            return output_value_;
        case load_presets:
            return load_presets_;
        case capture_counters:
            return capture_counters_;
        case view_select:
            return view_;
        case irq_mask_status:
        case irq_acknowledge:
        case irq_enable:
        case timer_period:
            return timer_irq_.read8(offset);
        default:
            return 0; // no register: nothing drives the bus
        }
    }

    void write32(unsigned window, uint32_t offset, uint32_t value) override {
        if (window != ZK_CARD_WINDOW_REGISTERS) {
            ++uart_accesses_;
            return;
        }
        // Every register here is one byte wide, so only the low byte of the written 32-bit value
        // counts.
        const uint8_t byte = uint8_t(value);
        switch (offset) {
        case output_port:
            output_latch_ = byte;
            return;
        case output_cell(0, 0):
        case output_cell(0, 1):
        case output_cell(1, 0):
        case output_cell(1, 1):
            if (!has_outputs()) return ignored();
            ao_byte(offset) = byte;
            return;
        case setting_cell(0, 0):
        case setting_cell(0, 1):
        case setting_cell(1, 0):
        case setting_cell(1, 1):
            setting_byte(offset) = byte;
            return;
        case compat_counter_modes:
            compat_counter_modes_ = byte;
            return;
        case compat_switch:
            compat_switch_ = byte;
            return;
        case fill_level_low:
            // Only the value 1 latches the fill level; any other byte is counted and does nothing.
            if (byte != 1) return ignored();
            engine_.latch_fill_level();
            return;
        case scan_control:
            command(byte);
            return;
        case single_scan:
            // Counted as ignored when the byte is not 1 or when the engine refuses to start at the
            // current tick.
            if (byte != 1 || !engine_.start_single(now_tick())) return ignored();
            return;
        case list_selector:
            engine_.select(byte);
            return;
        case list_port:
        case list_port + 4:
        case list_port + 8:
        case list_port + 12: {
            const auto committed = list_port_.write((offset - list_port) / cell, byte, partial_commits_);
            // The list port only reaches the engine at a commit of cell 3; when the engine rejects
            // the value, the write is counted as ignored.
            if (committed && !engine_.commit(*committed)) ignored();
            return;
        }
        case counter_cell(0, 0):
        case counter_cell(0, 1):
        case counter_cell(0, 2):
        case counter_cell(0, 3):
        case counter_cell(1, 0):
        case counter_cell(1, 1):
        case counter_cell(1, 2):
        case counter_cell(1, 3): {
            const auto [k, b] = block_cell(offset, counter_port, counter_stride);
            // preset_ changes only when cell 3 commits; writing the lower cells just stages bytes
            // in preset_port_.
            if (const auto committed = preset_port_[k].write(b, byte, partial_commits_)) preset_[k] = *committed;
            return;
        }
        case view_cell(0, 0):
        case view_cell(0, 1):
        case view_cell(0, 2):
        case view_cell(0, 3):
        case view_cell(1, 0):
        case view_cell(1, 1):
        case view_cell(1, 2):
        case view_cell(1, 3): {
            const auto [k, b] = block_cell(offset, view_port, counter_stride);
            if (view_ == view_values) {
                // Under the values view a write goes to aux, while a read of the same cells
                // returns cache_, so writing these cells does not change what reading them
                // returns.
                if (const auto committed = aux_port_[k].write(b, byte, partial_commits_)) aux_[k] = *committed;
            } else if (view_ == view_status && b == 0) {
                status_[k] = byte;
            } else {
                ignored();
            }
            return;
        }
        case output_enables:
            output_enables_ = byte;
            return;
        case output_value:
            output_value_ = byte;
            return;
        case load_presets:
            load_presets_ = byte;
            // The byte is kept so it can be read back. Each set bit k below mrv4267c_counters
            // loads counter k from its committed preset, and higher bits only stay in the stored
            // byte.
            for (unsigned k = 0; k < mrv4267c_counters; ++k)
                if (byte >> k & 1) signals_.load_counter(k, preset_[k], now_ns());
            return;
        case capture_counters:
            capture_counters_ = byte;
            for (unsigned k = 0; k < mrv4267c_counters; ++k)
                if (byte >> k & 1) cache_[k] = signals_.counter(k, now_ns());
            return;
        case view_select:
            view_ = byte;
            return;
        case irq_mask_status:
        case irq_acknowledge:
        case irq_enable:
        case timer_period:
            timer_irq_.write(offset, byte, now_ns());
            return;
        default:
            return ignored(); // read-only registers and offsets without one
        }
    }

    std::chrono::nanoseconds access_stall(unsigned window, uint32_t offset) override {
        return stall_.take(window, offset);
    }
    uint64_t stall_releases() const override { return stall_.releases(); }

    void set(std::string_view key_text, double value) override {
        const Key key = split_key(key_text);
        const std::string& name = key.name;
        // Keys with an index are handled first. Any other indexed key is then passed to
        // CardModel::set, unless get alone handles it.
        if (name == "input") {
            signals_.input_port[index_below(key, mrv4267c_ports)] = uint8_t(whole(value, 255, "input"));
        } else if (name == "fixed_input") {
            signals_.fixed_input[index_below(key, mrv4267c_inputs)] = uint16_t(whole(value, 65535, "fixed_input"));
        } else if (name == "counter_rate") {
            signals_.set_counter_rate(index_below(key, mrv4267c_counters), amount(value, max_rate, "counter_rate"),
                                      now_ns());
        } else if (name == "pulses") {
            signals_.add_pulses(index_below(key, mrv4267c_counters), uint32_t(whole(value, 4294967295.0, "pulses")),
                                now_ns());
        } else if (key.index) {
            // These keys exist only in get, so setting them is refused here rather than passed on.
            if (is_indexed_key(name)) refuse(ZK_SIM_REFUSED, "key %s can only be read", name.c_str());
            CardModel::set(key_text, value);
        } else if (name == "signal") {
            signals_.set_mode(Mrv4267cSignal(int(whole(value, 2, "signal"))), now_ns());
        } else if (name == "trigger") {
            // Fires whole(value) triggers one after another, all at the same tick. For example, 3
            // gives three engine_.trigger calls, and 0 gives none.
            for (double n = whole(value, max_triggers, "trigger"); n >= 1; --n) engine_.trigger(now_tick());
        } else if (name == "advance_us") {
            // The clock turns the amount into a target time, and the card runs up to it.
            run_until(clock_.advance_target(value));
        } else if (!set_knob(name, value) && !timer_irq_.set(name, value)) {
            if (get_only_key(name)) refuse(ZK_SIM_REFUSED, "key %s can only be read", name.c_str());
            CardModel::set(key_text, value);
        }
    }

    double get(std::string_view key_text) const override {
        const Key key = split_key(key_text);
        const std::string& name = key.name;
        // Indexed names are looked up before the plain keys and the base class, so a bad or
        // missing index is refused by index_below.
        if (name == "input") return signals_.input_port[index_below(key, mrv4267c_ports)];
        if (name == "fixed_input") return signals_.fixed_input[index_below(key, mrv4267c_inputs)];
        if (name == "counter_rate") return signals_.counter_rate(index_below(key, mrv4267c_counters));
        if (name == "counter") return signals_.counter(index_below(key, mrv4267c_counters), now_ns());
        if (name == "preset") return preset_[index_below(key, mrv4267c_counters)];
        if (name == "cache") return cache_[index_below(key, mrv4267c_counters)];
        if (name == "status") return status_[index_below(key, mrv4267c_counters)];
        if (name == "aux") return aux_[index_below(key, mrv4267c_counters)];
        if (name == "compat_setting") return setting(index_below(key, mrv4267c_counters));
        if (name == "ao_code") return ao_code(output_of(key));
        if (name == "ao_volts") return ao_volts(output_of(key));
        if (name == "list_entry") return engine_.list_entry(index_below(key, Mrv4267cScanEngine::list_entries));
        // The top byte of the list entry: an entry of 0x05000012 gives 5.
        if (name == "delay") return engine_.list_entry(index_below(key, Mrv4267cScanEngine::list_entries)) >> 24;
        // These keys only act when set, so they have no value to read.
        if (name == "pulses" || name == "trigger" || name == "advance_us")
            refuse(ZK_SIM_REFUSED, "key %s can only be set", name.c_str());
        // Any other name with an index goes to the base class before the plain keys are checked.
        if (key.index) return CardModel::get(key_text);
        if (name == "signal") return double(int(signals_.mode()));
        if (name == "output_latch") return output_latch_;
        if (name == "output_enable") return output_enables_;
        if (name == "output_value") return output_value_;
        if (name == "view") return view_;
        if (name == "compat") return compat_switch_;
        if (name == "compat_counter_modes") return compat_counter_modes_;
        if (name == "ao_jumper") return bipolar_ ? 1 : 0;
        if (name == "list_length") return double(engine_.list_length());
        if (name == "list_written") return engine_.entries_written();
        if (name == "list_overflow") return engine_.list_overflow();
        if (name == "divider") return engine_.divider();
        if (name == "mode") return engine_.mode();
        if (name == "status_448") return engine_.status();
        if (name == "fifo_bytes") return double(engine_.fifo_bytes());
        if (name == "single_bytes") return double(engine_.single_bytes());
        if (name == "fifo_depth") return engine_.fifo_depth();
        if (name == "lost_bytes") return double(engine_.lost_bytes());
        if (name == "fifo_taken") return double(engine_.taken_bytes());
        // -1 when the engine has no lost scan to report.
        if (name == "first_lost_scan") return engine_.first_lost_scan() ? double(*engine_.first_lost_scan()) : -1;
        if (name == "dropped_triggers") return double(engine_.dropped_triggers());
        if (name == "underflows") return double(engine_.underflows());
        if (name == "ignored_writes") return double(ignored_writes_);
        if (name == "partial_commits") return double(partial_commits_);
        if (name == "scans") return double(engine_.scans());
        if (name == "uart_accesses") return double(uart_accesses_);
        if (name == "card_time_us") return clock_.now_us();
        if (const auto value = knob(name)) return *value;
        if (const auto value = timer_irq_.get(name)) return *value;
        return CardModel::get(key_text);
    }

private:
    // The FIFO size used when no fifo_depth option is given.
    static constexpr unsigned default_fifo_depth = 32768;

    // Must list the indexed names that get handles before its call to CardModel::get, so that set
    // refuses them instead of passing them on.
    static bool is_indexed_key(const std::string& name) {
        return name == "counter" || name == "preset" || name == "cache" || name == "status" || name == "aux" ||
               name == "compat_setting" || name == "ao_code" || name == "ao_volts" || name == "list_entry" ||
               name == "delay";
    }

    // Plain keys that get handles itself. set refuses these so they do not reach CardModel::set.
    static bool get_only_key(const std::string& name) {
        static const char* const names[] = {
            "output_latch", "output_enable", "output_value", "view",       "compat",        "compat_counter_modes",
            "ao_jumper",    "list_length",   "list_written", "list_overflow", "divider",    "mode",
            "status_448",   "fifo_bytes",    "single_bytes", "fifo_depth", "lost_bytes",    "fifo_taken",
            "first_lost_scan",
            "dropped_triggers", "underflows", "ignored_writes", "partial_commits", "scans", "uart_accesses",
            "card_time_us",
        };
        for (const char* known : names)
            if (name == known) return true;
        return false;
    }

    // ---- the card's parts

    bool has_outputs() const { return variant_.outputs != Outputs::none; }

    // Counts every write that changed nothing, for the ignored_writes key.
    void ignored() { ++ignored_writes_; }

    void command(uint8_t byte) {
        // Bit 0 of the byte written to 148 decides whether the engine takes the command in
        // compatible mode.
        const bool compatible = compat_switch_ & 1;
        if (!engine_.command(byte, compatible, now_tick())) return ignored();
        // A refused command changes nothing else. A stop, or a command given while the compat
        // switch is off, leaves the counters as they are.
        if (engine_.mode() == Mrv4267cScanEngine::command_stop || !compatible) return;
        // The counterpart's counters start a run from their settings.
        for (unsigned k = 0; k < mrv4267c_counters; ++k)
            if (engine_.samples_short_counter(k)) signals_.load_counter(k, setting(k), now_ns());
    }

    uint8_t& ao_byte(uint32_t offset) {
        const auto [k, b] = block_cell(offset, analog_output, pair_stride);
        return ao_bytes_[k][b];
    }
    uint8_t& setting_byte(uint32_t offset) {
        const auto [k, b] = block_cell(offset, compat_setting, pair_stride);
        return setting_bytes_[k][b];
    }
    // The low cell comes first: bytes 0x34 at 128 and 0x12 at 132 give setting 0x1234 for counter
    // 0.
    uint16_t setting(unsigned k) const { return uint16_t(setting_bytes_[k][0] | setting_bytes_[k][1] << 8); }

    unsigned output_of(const Key& key) const {
        const unsigned k = index_below(key, 2);
        if (!has_outputs()) refuse(ZK_SIM_REFUSED, "the %s has no analog outputs", variant_.name);
        return k;
    }
    uint16_t ao_code(unsigned k) const { return uint16_t(ao_bytes_[k][0] | ao_bytes_[k][1] << 8); }
    double ao_volts(unsigned k) const {
        // A 16-bit code over 65536. For example, 0x8000 gives 2.5 V with the unipolar jumper and 0
        // V with the bipolar one, and 0xFFFF gives just under 5 V.
        const double fraction = ao_code(k) / 65536.0;
        return bipolar_ ? -5.0 + 10.0 * fraction : 5.0 * fraction;
    }

    // ---- knobs and options

    bool set_knob(const std::string& name, double value) {
        // Each engine flag must be exactly 0 or 1. overflow_now acts only when set to 1, and
        // setting it to 0 does nothing.
        if (name == "refuse_start") engine_.refuse_start = flag(value, "refuse_start");
        else if (name == "single_never_ends") engine_.single_never_ends = flag(value, "single_never_ends");
        else if (name == "fifo_resumes") engine_.fifo_resumes = flag(value, "fifo_resumes");
        else if (name == "overflow_now") {
            if (flag(value, "overflow_now")) engine_.overflow_now();
        } else if (name == "pause_after_entry")
            engine_.pause_after_entry = unsigned(whole(value, last_entry, "pause_after_entry"));
        else if (name == "pause_us")
            engine_.pause_ticks = std::llround(amount(value, max_pause_us, "pause_us") * mrv4267c_ticks_per_us);
        else if (stall_.set(name, value)) return true;
        else if (name == "clock_scale") clock_.set_scale(value);
        else if (name == "manual_clock") clock_.set_manual(value);
        else return false;
        return true;
    }

    // Mirrors set_knob for reading, with pause_us converted back from ticks, so the value read is
    // the rounded one that was stored.
    std::optional<double> knob(const std::string& name) const {
        if (name == "refuse_start") return engine_.refuse_start;
        if (name == "single_never_ends") return engine_.single_never_ends;
        if (name == "fifo_resumes") return engine_.fifo_resumes;
        if (name == "overflow_now") return engine_.forced_overflow();
        if (name == "pause_after_entry") return engine_.pause_after_entry;
        if (name == "pause_us") return double(engine_.pause_ticks) / mrv4267c_ticks_per_us;
        if (const auto stall = stall_.get(name)) return stall;
        if (name == "clock_scale") return clock_.scale();
        if (name == "manual_clock") return clock_.manual();
        return std::nullopt;
    }

    // The depth sizes the FIFO as the engine is made.
    static unsigned fifo_depth_of(const Options& options) {
        // Called from the constructor's initialiser list, before any other option is applied.
        const auto option = options.find("fifo_depth");
        if (option == options.end()) return default_fifo_depth;
        // parse_number bounds the depth at 65535, and 0 is refused just below, so the FIFO holds
        // at least one byte.
        const uint32_t depth = parse_number(option->second, 65535, "option fifo_depth");
        if (depth < 1) refuse(ZK_SIM_REFUSED, "option fifo_depth is from 1 to 65535, not 0");
        return depth;
    }

    void apply_option(const std::string& name, const std::string& text) {
        if (name == "signal") {
            Mrv4267cSignal signal;
            if (!parse_mrv4267c_signal(text, signal))
                refuse(ZK_SIM_REFUSED, "option signal: '%s' (self-describing, realistic or fixed)", text.c_str());
            // Options apply at card time 0, before any access.
            signals_.set_mode(signal, 0);
        } else if (name == "fifo_depth") {
            // Taken as the engine was made.
        } else if (name == "ao_jumper") {
            if (text != "unipolar" && text != "bipolar")
                refuse(ZK_SIM_REFUSED, "option ao_jumper: '%s' (unipolar or bipolar)", text.c_str());
            // Refused on variants without outputs, even when the text is valid.
            if (!has_outputs()) refuse(ZK_SIM_REFUSED, "option ao_jumper: the %s has no analog outputs", variant_.name);
            bipolar_ = text == "bipolar";
        } else if (name == "counter0_rate" || name == "counter1_rate") {
            const double rate = amount(number_option(text, name), max_rate, name.c_str());
            // name[7] is the digit after "counter": "counter1_rate" gives counter 1.
            signals_.set_counter_rate(unsigned(name[7] - '0'), rate, 0);
        } else if (name == "input_byte0" || name == "input_byte1") {
            // name[10] is the digit after "input_byte": "input_byte0" gives port 0.
            signals_.input_port[name[10] - '0'] = uint8_t(parse_number(text, 255, ("option " + name).c_str()));
        } else if (name == "clock_scale") {
            clock_.set_scale(number_option(text, name));
        } else if (name == "manual_clock") {
            clock_.set_manual(number_option(text, name));
        } else {
            refuse(ZK_SIM_REFUSED, "unknown option '%s' of model mrv4267c", name.c_str());
        }
    }

    // ---- time

    int64_t now_ns() const { return clock_.now_ns(); }
    // The engine counts in ticks, so this and run_until divide nanoseconds by mrv4267c_tick_ns,
    // rounding down to a whole tick.
    int64_t now_tick() const { return clock_.now_ns() / mrv4267c_tick_ns; }

    void run_until(int64_t target_ns) {
        // The engine is run first and the timer second, and only then is the clock told that the
        // target has been reached.
        engine_.run_until(target_ns / mrv4267c_tick_ns);
        timer_irq_.run_until(target_ns);
        clock_.reached(target_ns);
    }

    // Refers into the static variants table.
    const Variant& variant_;
    // Shared by the card and the engine: the card sets inputs, rates and counter loads, and reads
    // counts through it.
    Mrv4267cSignals signals_;
    Mrv4267cScanEngine engine_;
    TimerIrqBlock timer_irq_;
    CardClock clock_;

    // Registers.
    uint8_t output_latch_ = 0;
    uint8_t ao_bytes_[2][2] = {};
    uint8_t setting_bytes_[mrv4267c_counters][2] = {};
    uint8_t compat_counter_modes_ = 0;
    uint8_t compat_switch_ = 0;
    WidePort list_port_;
    WidePort preset_port_[mrv4267c_counters];
    WidePort aux_port_[mrv4267c_counters];
    uint32_t preset_[mrv4267c_counters] = {};
    uint32_t cache_[mrv4267c_counters] = {};
    uint32_t aux_[mrv4267c_counters] = {};
    uint8_t status_[mrv4267c_counters] = {};
    uint8_t output_enables_ = 0;
    uint8_t output_value_ = 0;
    uint8_t load_presets_ = 0;
    uint8_t capture_counters_ = 0;
    uint8_t view_ = 0;
    bool bipolar_ = false;

    // Counts.
    uint64_t ignored_writes_ = 0;
    uint64_t partial_commits_ = 0;
    uint64_t uart_accesses_ = 0;

    // Given the scan-control offset and the size of the window.
    AccessStall stall_{scan_control, window_bytes};
};

} // namespace

std::unique_ptr<CardModel> create_mrv4267c(const CardSetup& setup) {
    // The variant is matched on the device id alone; the bridge is checked only after a match.
    for (const Variant& variant : variants) {
        if (variant.device_id != setup.device_id) continue;
        // A known device id behind any bridge other than OX952 is refused rather than simulated.
        if (setup.bridge != Bridge::ox952)
            refuse(ZK_SIM_REFUSED, "model mrv4267c: the %s (0x%X) sits behind an OX952 bridge only", variant.name,
                   variant.device_id);
        return std::make_unique<Mrv4267cCard>(variant, setup.options);
    }
    // Reached only when no variant has this device id.
    refuse(ZK_SIM_REFUSED, "model mrv4267c has no card with device id 0x%X (0x240, 0x242, 0x244)", setup.device_id);
}

} // namespace sim
