#include "models/mrv.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "access_stall.h"
#include "card_clock.h"
#include "hardware.h"
#include "models/mrv_signals.h"
#include "numbers.h"
#include "refusal.h"
#include "zorek_outside/card_access.h"
#include "zorek_sim/control.h"

namespace sim {

namespace {

// Registers of the BAR4 window (one byte per 32-bit cell), each read or
// written only in the direction given; any other access is a violation.
constexpr uint32_t input_port = 0;      // read: the input byte
constexpr uint32_t output_latch = 4;    // write: the output byte
constexpr uint32_t dac_first = 128;     // write: DAC k, low byte at 128 + 8k, high byte at 132 + 8k
constexpr uint32_t dac_last = 140;
constexpr uint32_t single_scan = 512;   // write: 1 starts a scan in single-scan mode
constexpr uint32_t mpu_status = 516;    // read: status bits below
constexpr uint32_t counter_modes = 520; // write: two bits per counter; counting ignores them
constexpr uint32_t address_low = 528;   // read: the MPU's next write address, low byte
constexpr uint32_t address_high = 532;  // read: the address's high byte; write: the RAM page
constexpr uint32_t ram_window = 1024;   // read and write: 256 cells of the selected RAM page
constexpr uint32_t ram_cells = 256;
constexpr uint32_t register_window_bytes = ram_window + 4 * ram_cells;

// MPU status bits.
constexpr uint8_t status_scan_busy = 0x01;
constexpr uint8_t status_initialising = 0x04;
constexpr uint8_t status_init_failed = 0x08;

// The control block: cells 0..49 of RAM page 0, latched by a mode command.
constexpr unsigned list_cells = 32;         // cells 0..31: range * 32 + input
constexpr unsigned cell_count = 32;         // analog entries in the list
constexpr unsigned cell_counter_mask = 33;  // bit k: counter k follows the analog entries
constexpr unsigned cell_divider = 34;       // 2 MHz divider of the timed mode, low then high byte
constexpr unsigned cell_counter_setting = 36; // 36 + 2k: setting of counter k, low then high byte
constexpr unsigned cell_mode = 40;          // writing it is the mode command
constexpr unsigned cell_programming = 41;   // the host sets it to 1 as it starts a block, before the delays
constexpr unsigned cell_mux_delay = 42;     // external multiplexer delay, microseconds
constexpr unsigned cell_range_delay = 43;   // 43 + r: delay of range r, microseconds
constexpr unsigned cell_last_delay = 48;
constexpr unsigned cell_averaging = 49;     // 1: every conversion averaged (MRV-4367)
constexpr unsigned block_cells = 50;
// Single-scan results, also on page 0: analog word j, then counter k.
constexpr unsigned cell_results = 128;
constexpr unsigned cell_counter_results = 208;

// Mode commands; the continuous ones carry the card's memory bits.
constexpr uint8_t mode_stop = 0;
constexpr uint8_t mode_single = 0x40;
constexpr uint8_t mode_timed = 0x80;
constexpr uint8_t mode_external = 0xC0;

constexpr unsigned max_range = 5;
constexpr unsigned inputs_per_group = 8;  // a change of group costs the multiplexer delay
constexpr int64_t scan_clock_ns = 500;    // one tick of the 2 MHz scan clock
constexpr int64_t averaging_ns = 40000;   // added to every entry while averaging
constexpr int64_t microsecond_ns = 1000;

// Bounds of the knobs and options, far beyond any test's need: a value
// outside them is refused, never converted into nonsense.
constexpr double longest_init_us = 3.6e9;        // an hour
constexpr double largest_amplitude_v = 1000;
constexpr double largest_frequency_step_hz = 1e6;
constexpr double largest_counter_rate_hz = 1e9;
constexpr int64_t most_triggers = 1000000;       // one control call

enum class Outputs { none, unipolar, jumpered };

struct Variant {
    uint32_t device_id;
    const char* name;
    int64_t entry_ns; // one conversion or counter read
    uint32_t memory_bytes;
    uint8_t memory_bits;
    int valid_bits;
    bool delays; // range and multiplexer delays
    Outputs outputs;
    bool averaging;
};

constexpr Variant variants[] = {
    {0x141, "MRV-4657AL", 100000, 256, 0x00, 12, false, Outputs::none, false},
    {0x142, "MRV-4657AS", 100000, 256, 0x00, 12, false, Outputs::unipolar, false},
    {0x143, "MRV-4257AL", 100000, 256, 0x00, 14, false, Outputs::none, false},
    {0x144, "MRV-4257AS", 100000, 256, 0x00, 14, false, Outputs::unipolar, false},
    {0x145, "MRV-4667AL", 10000, 65536, 0x0E, 12, true, Outputs::none, false},
    {0x146, "MRV-4667AS", 10000, 65536, 0x0E, 12, true, Outputs::jumpered, false},
    {0x147, "MRV-4267AL", 10000, 65536, 0x0E, 14, true, Outputs::none, false},
    {0x148, "MRV-4267AS", 10000, 65536, 0x0E, 14, true, Outputs::jumpered, false},
    {0x149, "MRV-4667EL", 12500, 65536, 0x0E, 12, true, Outputs::none, false},
    {0x150, "MRV-4267EL", 12500, 65536, 0x0E, 14, true, Outputs::none, false},
    {0x151, "MRV-4367AL", 10000, 65536, 0x0E, 16, true, Outputs::none, true},
    {0x152, "MRV-4367AS", 10000, 65536, 0x0E, 16, true, Outputs::jumpered, true},
};

// One entry of the latched list as the MPU scans it.
struct PlannedEntry {
    bool is_counter;
    uint8_t code;   // list byte, or counter number
    int64_t end_ns; // from the start of the scan
};

// "name:index" split; index -1 when the key has none.
struct Key {
    std::string name;
    long index = -1;
};

Key split_key(std::string_view key) {
    const size_t colon = key.find(':');
    if (colon == std::string_view::npos) return {std::string(key)};
    const std::string index(key.substr(colon + 1));
    char* end = nullptr;
    const long value = std::strtol(index.c_str(), &end, 0);
    if (index.empty() || *end != '\0' || value < 0)
        refuse(ZK_SIM_REFUSED, "key '%.*s' needs a number after ':'", int(key.size()), key.data());
    return {std::string(key.substr(0, colon)), value};
}

unsigned index_below(const Key& key, unsigned limit) {
    if (key.index < 0 || key.index >= long(limit))
        refuse(ZK_SIM_REFUSED, "key %s needs an index from 0 to %u", key.name.c_str(), limit - 1);
    return unsigned(key.index);
}

bool flag_of(double value, const char* name) {
    if (value != 0 && value != 1) refuse(ZK_SIM_REFUSED, "%s is 0 or 1, not %g", name, value);
    return value != 0;
}

uint16_t word_value(double value, const char* name) {
    if (!(value >= 0 && value <= 65535 && value == std::floor(value)))
        refuse(ZK_SIM_REFUSED, "%s is a 16-bit word, not %g", name, value);
    return uint16_t(value);
}

double number_option(const std::string& text, const std::string& name) {
    return parse_real(text, ("option " + name).c_str());
}


class MrvCard final : public CardModel {
public:
    MrvCard(const Variant& variant, const Options& options)
        : variant_(variant), ram_(variant.memory_bytes, 0), unread_(variant.memory_bytes, 0),
          writer_scan_(variant.memory_bytes, 0) {
        for (const auto& [name, text] : options) apply_option(name, text);
    }

    void advance(Time now) override {
        if (const auto target = clock_.target(now)) run_until(*target);
    }

    uint8_t read8(unsigned, uint32_t offset) override {
        switch (offset) {
        case input_port:
            return input_byte_;
        case output_latch:
        case dac_first:
        case dac_first + 4:
        case dac_first + 8:
        case dac_last:
        case single_scan:
        case counter_modes:
            return refused_read(offset, "a write-only register");
        case mpu_status:
            return status();
        case address_low:
            return uint8_t(address_);
        case address_high: {
            uint8_t high = uint8_t(address_ >> 8);
            // The instability knob: two reads in a row never agree.
            if (unstable_address_) {
                address_toggle_ = !address_toggle_;
                if (address_toggle_) high ^= 0x80;
            }
            return high;
        }
        default:
            break;
        }
        if (const auto cell = ram_cell(offset)) {
            const uint32_t address = ram_address(*cell);
            unread_[address] = 0;
            return ram_[address];
        }
        return refused_read(offset, "no register");
    }

    void write32(unsigned, uint32_t offset, uint32_t value) override {
        const uint8_t byte = uint8_t(value);
        switch (offset) {
        case output_latch:
            output_latch_ = byte;
            return;
        case single_scan:
            start_single_scan(byte);
            return;
        case counter_modes:
            counter_modes_ = byte;
            return;
        case address_high:
            // Every card keeps the page; the 256-byte cards show the same
            // memory on every page (see ram_address).
            page_ = byte;
            return;
        case dac_first:
        case dac_first + 4:
        case dac_first + 8:
        case dac_last: {
            // The AL and EL cards have no DACs: the write is only logged.
            if (variant_.outputs != Outputs::none) {
                const uint32_t step = (offset - dac_first) / 4;
                dac_bytes_[step / 2][step % 2] = byte;
            }
            return;
        }
        case input_port:
        case mpu_status:
        case address_low:
            return refuse_write(offset, value, "a read-only register");
        default:
            break;
        }
        const auto cell = ram_cell(offset);
        if (!cell) return refuse_write(offset, value, "no register");
        const uint32_t address = ram_address(*cell);
        ram_[address] = byte;
        if (address == cell_programming && byte == 1) programming_started_ = true;
        // The delays follow the programming start within a block.
        if (address >= cell_mux_delay && address <= cell_last_delay && !programming_started_) delays_unmarked_ = true;
        if (address == cell_mode) mode_command(byte); // page 0 only
    }

    std::chrono::nanoseconds access_stall(unsigned window, uint32_t offset) override {
        return stall_.take(window, offset);
    }
    uint64_t stall_releases() const override { return stall_.releases(); }

    void set(std::string_view key_text, double value) override {
        const Key key = split_key(key_text);
        const std::string& name = key.name;
        if (name == "input_byte") {
            if (!(value >= 0 && value <= 255 && value == std::floor(value)))
                refuse(ZK_SIM_REFUSED, "input_byte is a byte, not %g", value);
            input_byte_ = uint8_t(value);
        } else if (name == "signal") {
            if (value != 0 && value != 1 && value != 2) refuse(ZK_SIM_REFUSED, "signal is 0, 1 or 2, not %g", value);
            signals_.mode = MrvSignalMode(int(value));
        } else if (name == "fixed_input") {
            signals_.fixed_input[index_below(key, mrv_inputs)] = word_value(value, "fixed_input");
        } else if (name == "fixed_counter") {
            signals_.fixed_counter[index_below(key, mrv_counters)] = word_value(value, "fixed_counter");
        } else if (name == "counter_rate") {
            signals_.set_counter_rate(index_below(key, mrv_counters),
                                      checked_real(value, 0, largest_counter_rate_hz, "counter_rate"), now_ns());
        } else if (name == "pulses") {
            signals_.add_pulses(index_below(key, mrv_counters), word_value(value, "pulses"));
        } else if (name == "ao_jumper") {
            set_bipolar(flag_of(value, "ao_jumper"));
        } else if (name == "trigger") {
            for (int64_t n = checked_whole(value, 0, most_triggers, "trigger"); n > 0; --n) external_trigger();
        } else if (name == "advance_us") {
            run_until(clock_.advance_target(value));
        } else {
            set_knob(name, value);
        }
    }

    double get(std::string_view key_text) const override {
        const Key key = split_key(key_text);
        const std::string& name = key.name;
        if (name == "input_byte") return input_byte_;
        if (name == "signal") return double(int(signals_.mode));
        if (name == "fixed_input") return signals_.fixed_input[index_below(key, mrv_inputs)];
        if (name == "fixed_counter") return signals_.fixed_counter[index_below(key, mrv_counters)];
        if (name == "counter_rate") return signals_.counter_rate(index_below(key, mrv_counters));
        if (name == "ao_jumper") return bipolar_ ? 1 : 0;
        if (name == "output_latch") return output_latch_;
        if (name == "counter_modes") return counter_modes_;
        if (name == "page") return page_;
        if (name == "address") return address_;
        if (name == "status") return status();
        if (name == "dac_code") return dac_code(index_below(key, 2));
        if (name == "dac_volts") return dac_volts(index_below(key, 2));
        if (name == "mpu_mode") return mode_;
        if (name == "block") return block_[index_below(key, block_cells)];
        if (name == "ram") return ram_[index_below(key, variant_.memory_bytes)];
        if (name == "scans") return double(scans_);
        if (name == "dropped_triggers") return double(dropped_triggers_);
        if (name == "lost_words") return double(lost_words_);
        if (name == "run_scans") return double(run_scans_);
        if (name == "first_lost_scan") return first_lost_scan_ < 0 ? -1.0 : double(first_lost_scan_);
        if (name == "ignored_starts") return double(ignored_starts_);
        if (name == "card_time_us") return clock_.now_us();
        return knob(name);
    }

private:
    // ---- accesses the card's map does not allow

    uint8_t refused_read(uint32_t offset, const char* what) const {
        violation("read of offset %u: %s", offset, what);
        return 0xFF; // nothing drives the bus
    }

    void refuse_write(uint32_t offset, uint32_t value, const char* what) const {
        violation("write of 0x%02X to offset %u: %s", value, offset, what);
    }

    __attribute__((format(printf, 2, 3))) void violation(const char* format, ...) const {
        char text[160];
        va_list arguments;
        va_start(arguments, format);
        std::vsnprintf(text, sizeof text, format, arguments);
        va_end(arguments);
        Hardware& hardware = Hardware::get();
        hardware.violations.report(std::string(variant_.name) + ": " + text, hardware.settings.abort_on_violation());
    }

    // ---- knobs and options

    void set_knob(const std::string& name, double value) {
        if (name == "init_time_us") init_time_ns_ = int64_t(checked_real(value, 0, longest_init_us, "init_time_us") * microsecond_ns);
        else if (name == "init_never_ends") init_never_ends_ = flag_of(value, "init_never_ends");
        else if (name == "init_fails") init_fails_ = flag_of(value, "init_fails");
        else if (name == "single_scan_never_ends") single_never_ends_ = flag_of(value, "single_scan_never_ends");
        else if (name == "unstable_address") unstable_address_ = flag_of(value, "unstable_address");
        else if (name == "mid_word_pause") mid_word_pause_ = flag_of(value, "mid_word_pause");
        else if (stall_.set(name, value)) return;
        else if (name == "clock_scale") clock_.set_scale(value);
        else if (name == "manual_clock") clock_.set_manual(value);
        else CardModel::set(name, value);
    }

    double knob(const std::string& name) const {
        if (name == "init_time_us") return double(init_time_ns_) / microsecond_ns;
        if (name == "init_never_ends") return init_never_ends_;
        if (name == "init_fails") return init_fails_;
        if (name == "single_scan_never_ends") return single_never_ends_;
        if (name == "unstable_address") return unstable_address_;
        if (name == "mid_word_pause") return mid_word_pause_;
        if (const auto stall = stall_.get(name)) return *stall;
        if (name == "clock_scale") return clock_.scale();
        if (name == "manual_clock") return clock_.manual();
        return CardModel::get(name);
    }

    void apply_option(const std::string& name, const std::string& text) {
        if (name == "signal") {
            if (!parse_signal_mode(text, signals_.mode))
                refuse(ZK_SIM_REFUSED, "option signal: '%s' (self-describing, realistic or fixed)", text.c_str());
        } else if (name == "waveform") {
            if (!parse_waveform(text, signals_.waveform))
                refuse(ZK_SIM_REFUSED, "option waveform: '%s' (sine or ramp)", text.c_str());
        } else if (name == "amplitude") {
            signals_.amplitude = checked_real(number_option(text, name), 0, largest_amplitude_v, "amplitude");
        } else if (name == "frequency_step") {
            signals_.frequency_step =
                checked_real(number_option(text, name), 0, largest_frequency_step_hz, "frequency_step");
        } else if (name == "counter0_rate" || name == "counter1_rate") {
            signals_.set_counter_rate(
                name[7] - '0', checked_real(number_option(text, name), 0, largest_counter_rate_hz, name.c_str()), 0);
        } else if (name == "input_byte") {
            input_byte_ = uint8_t(parse_number(text, 255, "input_byte"));
        } else if (name == "ao_jumper") {
            if (text != "unipolar" && text != "bipolar")
                refuse(ZK_SIM_REFUSED, "option ao_jumper: '%s' (unipolar or bipolar)", text.c_str());
            set_bipolar(text == "bipolar");
        } else {
            set_knob(name, number_option(text, name));
        }
    }

    void set_bipolar(bool bipolar) {
        if (bipolar && variant_.outputs != Outputs::jumpered)
            refuse(ZK_SIM_REFUSED, "card 0x%X has no output-range jumper", variant_.device_id);
        bipolar_ = bipolar;
    }

    // ---- time

    int64_t now_ns() const { return clock_.now_ns(); }

    // Runs every event scheduled up to card time target.
    void run_until(int64_t target) {
        if (initialising_ && !init_never_ends_ && init_end_ns_ <= target) finish_initialisation();
        if (ready_ && (is_timed() || is_external())) run_stream(target);
        if (single_busy_ && !single_never_ends_ && single_end_ns_ <= target) finish_single_scan();
        clock_.reached(target);
    }

    // ---- the MPU

    uint8_t status() const {
        return uint8_t((single_busy_ ? status_scan_busy : 0) | (initialising_ ? status_initialising : 0) |
                       (init_failed_ ? status_init_failed : 0));
    }

    bool is_timed() const { return mode_ == (mode_timed | variant_.memory_bits); }
    bool is_external() const { return mode_ == (mode_external | variant_.memory_bits); }

    void mode_command(uint8_t mode) {
        scanning_ = false;
        single_busy_ = false;
        high_byte_pending_ = false;
        ready_ = false;
        initialising_ = false;
        mode_ = mode;
        const bool marked = programming_started_ && !delays_unmarked_;
        programming_started_ = false;
        delays_unmarked_ = false;
        if (mode == mode_stop) return; // the address stays where it is
        // What the MPU makes of a block programmed otherwise is not known.
        if (!marked)
            violation("mode command 0x%02X on a block without cell %u set to 1 ahead of its delays", mode,
                      cell_programming);
        std::copy(ram_.begin(), ram_.begin() + block_cells, block_);
        for (unsigned k = 0; k < mrv_counters; ++k) {
            const unsigned low = cell_counter_setting + 2 * k;
            counter_setting_[k] = uint16_t(block_[low] | block_[low + 1] << 8);
        }
        block_valid_ = plan_scan();
        initialising_ = true;
        init_failed_ = false;
        init_end_ns_ = now_ns() + init_time_ns_;
        address_ = 0;
        scans_started_ = 0;
        run_scans_ = 0;
        first_lost_scan_ = -1;
        // A new run: what the last one left unread is no longer owed to anyone.
        std::fill(unread_.begin(), unread_.end(), 0);
    }

    // Checks the latched block and lays out one scan; false when the MPU
    // refuses the block.
    bool plan_scan() {
        plan_.clear();
        const unsigned count = block_[cell_count];
        const unsigned mask = block_[cell_counter_mask] & 0x3;
        const unsigned divider = block_[cell_divider] | block_[cell_divider + 1] << 8;
        if (mode_ != mode_single && !is_timed() && !is_external()) return false;
        if (count > list_cells || (count == 0 && mask == 0)) return false;
        for (unsigned i = 0; i < count; ++i)
            if (block_[i] / 32 > max_range) return false;
        if (is_timed() && divider == 0) return false;
        period_ns_ = divider * scan_clock_ns;

        const int64_t averaging = variant_.averaging && block_[cell_averaging] == 1 ? averaging_ns : 0;
        int64_t end = 0;
        for (unsigned i = 0; i < count; ++i) {
            const uint8_t entry = block_[i];
            // The list runs in a circle: the first entry follows the last.
            const uint8_t previous = block_[i == 0 ? count - 1 : i - 1];
            int64_t time = variant_.entry_ns + averaging;
            if (variant_.delays) {
                time += block_[cell_range_delay + entry / 32] * microsecond_ns;
                if (entry % 32 / inputs_per_group != previous % 32 / inputs_per_group)
                    time += block_[cell_mux_delay] * microsecond_ns;
            }
            end += time;
            plan_.push_back({false, entry, end});
        }
        for (uint8_t k = 0; k < mrv_counters; ++k) {
            if (!(mask & (1u << k))) continue;
            end += variant_.entry_ns + averaging;
            plan_.push_back({true, k, end});
        }
        return true;
    }

    void finish_initialisation() {
        initialising_ = false;
        if (!block_valid_ || init_fails_) {
            init_failed_ = true;
            return;
        }
        ready_ = true;
        next_trigger_ns_ = init_end_ns_;
    }

    int64_t scan_time() const { return plan_.back().end_ns; }

    void start_single_scan(uint8_t value) {
        if (value != 1 || mode_ != mode_single || !ready_ || single_busy_) {
            ++ignored_starts_;
            return;
        }
        single_busy_ = true;
        single_start_ns_ = now_ns();
        single_end_ns_ = now_ns() + scan_time();
        single_index_ = scans_started_++;
        ++scans_;
    }

    void finish_single_scan() {
        single_busy_ = false;
        unsigned analog = 0;
        for (const PlannedEntry& entry : plan_) {
            const uint16_t word = entry_word(entry, single_index_, single_start_ns_ + entry.end_ns);
            const unsigned cell = entry.is_counter ? cell_counter_results + 2 * entry.code : cell_results + 2 * analog++;
            ram_[cell] = uint8_t(word);
            ram_[cell + 1] = uint8_t(word >> 8);
        }
    }

    void external_trigger() {
        if (!ready_ || !is_external()) return;
        if (scanning_) {
            ++dropped_triggers_;
            return;
        }
        start_scan(now_ns());
    }

    void start_scan(int64_t time) {
        scanning_ = true;
        scan_start_ns_ = time;
        next_entry_ = 0;
        scan_index_ = scans_started_++;
        ++scans_;
    }

    // The continuous modes: pending high bytes, entry ends and timed triggers,
    // in the order of their card times up to target.
    void run_stream(int64_t target) {
        constexpr int64_t never = std::numeric_limits<int64_t>::max();
        for (;;) {
            const int64_t high_at = high_byte_pending_ ? pending_high_ns_ : never;
            const int64_t entry_at = scanning_ ? scan_start_ns_ + plan_[next_entry_].end_ns : never;
            const int64_t trigger_at = is_timed() ? next_trigger_ns_ : never;
            // At equal times: a high byte, then an entry end (which may end the
            // scan), then a trigger, which finds the scan over.
            const int64_t next = std::min({high_at, entry_at, trigger_at});
            if (next == never || next > target) return;
            if (next == high_at) {
                store_sample_byte(pending_high_);
                high_byte_pending_ = false;
            } else if (next == entry_at) {
                const PlannedEntry& entry = plan_[next_entry_];
                store_word(entry_word(entry, scan_index_, entry_at), entry_at);
                if (++next_entry_ == plan_.size()) {
                    scanning_ = false;
                    ++run_scans_;
                }
            } else if (scanning_) {
                // Every trigger before the scan ends is lost.
                const int64_t scan_end = scan_start_ns_ + scan_time();
                const int64_t missed = (scan_end - next_trigger_ns_ + period_ns_ - 1) / period_ns_;
                dropped_triggers_ += uint64_t(missed);
                next_trigger_ns_ += missed * period_ns_;
            } else {
                start_scan(next_trigger_ns_);
                next_trigger_ns_ += period_ns_;
            }
        }
    }

    uint16_t entry_word(const PlannedEntry& entry, uint32_t index, int64_t time) const {
        return entry.is_counter ? signals_.counter(entry.code, counter_setting_[entry.code], index, time)
                                : signals_.analog(entry.code, index, time, variant_.valid_bits);
    }

    // A word as its entry ends: low byte, then high byte (half an entry later
    // with the mid-word pause).
    void store_word(uint16_t word, int64_t time) {
        const uint32_t next = (address_ + 1) % variant_.memory_bytes;
        if (unread_[address_] || unread_[next]) {
            ++lost_words_; // the card itself notices nothing
            if (first_lost_scan_ < 0) first_lost_scan_ = int64_t(writer_scan_[unread_[address_] ? address_ : next]);
        }
        writer_scan_[address_] = writer_scan_[next] = scan_index_;
        store_sample_byte(uint8_t(word));
        if (mid_word_pause_) {
            high_byte_pending_ = true;
            pending_high_ = uint8_t(word >> 8);
            pending_high_ns_ = time + variant_.entry_ns / 2;
        } else {
            store_sample_byte(uint8_t(word >> 8));
        }
    }

    void store_sample_byte(uint8_t byte) {
        ram_[address_] = byte;
        unread_[address_] = 1;
        address_ = (address_ + 1) % variant_.memory_bytes;
    }

    // ---- RAM window and outputs

    static std::optional<uint32_t> ram_cell(uint32_t offset) {
        if (offset < ram_window || offset >= ram_window + 4 * ram_cells) return std::nullopt;
        return (offset - ram_window) / 4;
    }

    uint32_t ram_address(uint32_t cell) const { return (uint32_t(page_) * ram_cells + cell) % variant_.memory_bytes; }

    uint32_t dac_code(unsigned k) const { return (dac_bytes_[k][1] << 8 | dac_bytes_[k][0]) & 0xFFF; }

    double dac_volts(unsigned k) const {
        if (variant_.outputs == Outputs::none) return 0.0;
        const double fraction = dac_code(k) / 4096.0;
        return bipolar_ ? -5.0 + 10.0 * fraction : 5.0 * fraction;
    }

    const Variant& variant_;
    MrvSignals signals_;

    // Registers.
    uint8_t input_byte_ = 0;
    uint8_t output_latch_ = 0;
    uint8_t counter_modes_ = 0;
    uint8_t page_ = 0;
    uint8_t dac_bytes_[2][2] = {};
    bool bipolar_ = false;
    std::vector<uint8_t> ram_;
    std::vector<uint8_t> unread_; // bytes the MPU wrote and the host has not read
    std::vector<uint32_t> writer_scan_; // the index of the scan that wrote each byte
    bool address_toggle_ = false;

    // The MPU.
    uint8_t mode_ = mode_stop;
    bool programming_started_ = false; // cell 41 set to 1 since the last mode command
    bool delays_unmarked_ = false;     // a delay cell written ahead of it
    uint8_t block_[block_cells] = {};
    uint16_t counter_setting_[mrv_counters] = {};
    bool block_valid_ = false;
    bool initialising_ = false;
    bool init_failed_ = false;
    bool ready_ = false;
    int64_t init_end_ns_ = 0;
    uint32_t address_ = 0;
    std::vector<PlannedEntry> plan_;
    int64_t period_ns_ = 0;
    uint32_t scans_started_ = 0; // since the mode command: the next scan's index
    bool scanning_ = false;
    int64_t scan_start_ns_ = 0;
    size_t next_entry_ = 0;
    uint32_t scan_index_ = 0;
    int64_t next_trigger_ns_ = 0;
    bool high_byte_pending_ = false;
    uint8_t pending_high_ = 0;
    int64_t pending_high_ns_ = 0;
    bool single_busy_ = false;
    int64_t single_start_ns_ = 0;
    int64_t single_end_ns_ = 0;
    uint32_t single_index_ = 0;

    // Counts.
    uint64_t scans_ = 0;
    uint64_t dropped_triggers_ = 0;
    uint64_t lost_words_ = 0;
    uint64_t run_scans_ = 0;        // whole scans in the memory since the mode command
    int64_t first_lost_scan_ = -1;  // the first scan of the run a word of which was overwritten unread
    uint64_t ignored_starts_ = 0;

    // Knobs.
    int64_t init_time_ns_ = 200 * microsecond_ns;
    bool init_never_ends_ = false;
    bool init_fails_ = false;
    bool single_never_ends_ = false;
    bool unstable_address_ = false;
    bool mid_word_pause_ = false;
    AccessStall stall_{address_low, register_window_bytes};

    CardClock clock_;
};

} // namespace

std::unique_ptr<CardModel> create_mrv(const CardSetup& setup) {
    if (setup.bridge != Bridge::ox9162) refuse(ZK_SIM_REFUSED, "model mrv sits behind an OX9162 bridge only");
    for (const Variant& variant : variants)
        if (variant.device_id == setup.device_id) return std::make_unique<MrvCard>(variant, setup.options);
    refuse(ZK_SIM_REFUSED, "model mrv has no card with device id 0x%X (0x141 to 0x152)", setup.device_id);
}

} // namespace sim
