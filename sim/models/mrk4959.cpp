/*
 * Emulates a three-counter card with a sampling unit behind the shared MRK register window. Each
 * byte access is turned into a Cell by cell_at, and read_register or write_register acts on that
 * cell's state: the counts, presets, latches, stored bytes or the record memory. Time moves only
 * through run_card_until. It captures every record due up to the target card time in order, and
 * first accrues realistic pulses up to each record's due time, so every record holds the counts as
 * of its own due time. Keys and options go through the same state, and options are applied once,
 * in the constructor.
 */
#include "models/mrk4959.h"

#include <cmath>
#include <deque>
#include <optional>
#include <string>

#include "models/mrk_card.h"
#include "numbers.h"
#include "refusal.h"
#include "zorek_sim/control.h"

namespace sim {

namespace {

// The counters, presets and latched values keep only 24 bits; adding pulses masks the sum, so
// 0xFFFFFF plus 2 wraps to 1.
constexpr unsigned counters = 3;
constexpr uint32_t count_mask = 0xFFFFFF; // 24-bit counters and values

// Registers of the register window (mrk_card.h has the shared ones).
constexpr uint32_t record_counter_0 = 256;   // 24 bit; counter c at 256 + 16c
constexpr uint32_t record_counter_step = 16;
constexpr uint32_t record_value = 304;       // 24 bit
constexpr uint32_t record_pins = 320;        // reading it removes the record
constexpr uint32_t waiting_count_low = 336;  // write 1: latch the count
constexpr uint32_t waiting_count_high = 340;
constexpr uint32_t sampling_control = 352;
constexpr uint32_t divider_low = 368;        // 24 bit
constexpr uint32_t status_register = 400;
constexpr uint32_t status_strobe = 404;
constexpr uint32_t counter_block = 512;      // counter c's registers at 512 + 128c
constexpr uint32_t counter_block_size = 128;
// Kept in stored_ like the stored registers, so it reads back as written; gates() derives the
// gates from it.
constexpr uint32_t run_register = 896;       // bits 0..2 gates, 4..6 stored flags
constexpr uint32_t counter_command = 900;    // bit c latch, bit 4 + c load preset
constexpr uint32_t run_register_top = 904;   // the third cell of the 24-bit run register
constexpr uint32_t flag_register = 912;
constexpr uint32_t flag_strobe = 916;
constexpr uint32_t irq_mask_high = 920;      // interrupt mask, second byte
constexpr uint32_t flag_register_2 = 932;

// Inside a counter block.
constexpr uint32_t count_cells = 0;          // write: preset; read: live count
constexpr uint32_t latched_cells = 16;
constexpr uint32_t setting_1_cells = 32;     // stored
constexpr uint32_t setting_2_cells = 48;     // stored
constexpr uint32_t status_cell = 112;        // stored

constexpr uint8_t gate_bits = 0x07;
constexpr uint8_t latch_bit = 0x01;          // << c
constexpr uint8_t load_bit = 0x10;           // << c
// Only these two values start a run when written to 352; 0 stops it, and every other value is
// ignored and counted.
constexpr uint8_t run_paced = 0x82;
constexpr uint8_t run_other = 0x81;
constexpr uint8_t stop_and_empty = 0x00;
constexpr uint8_t run_ended = 0x80;
constexpr uint8_t latch_waiting_count = 1;

// A divider of D spaces records D * 40 ns apart; for example, D = 25000 gives one record every 1
// ms.
constexpr int64_t sample_clock_tick_ns = 40; // 25 MHz
constexpr unsigned max_memory_records = 65535;
// Pulses per second for counters 0..2 under the realistic signal, until rate0..rate2 options
// replace them.
constexpr double default_rates[counters] = {1000, 10000, 100000};

constexpr uint8_t firmware_type = 23;
constexpr uint8_t firmware_version = 7;

struct Variant {
    uint32_t device_id;
    const char* name;
};
constexpr Variant variants[] = {{0x210, "MRK-4959C"}, {0x212, "MRK-4959E"}};

// The enumerator values are the numbers the "signal" key sets and gets.
enum class Signal { self_describing = 0, realistic = 1 };

// What a register-window offset is.
enum class Register {
    none,
    input_port,
    output_0,
    output_1,
    record_counter,
    record_value,
    record_pins,
    waiting_count_low,
    waiting_count_high,
    sampling_control,
    count,   // preset when written
    latched,
    stored,  // read back, no effect
    strobe,  // taken, reads 0
    run_register,
    counter_command,
    timer_irq,
    firmware_type,
    firmware_version,
};

// A mapped offset: its kind, which counter for per-counter kinds, and which byte of a 24-bit
// value, 0 being the lowest.
struct Cell {
    Register what = Register::none;
    unsigned counter = 0; // of per-counter registers
    unsigned byte = 0;    // of 24-bit values
};

// Splits a counter block offset into counter, position in the block and byte. For example, 520
// gives c 0, inside 8, byte 2, and 8 - 8 = 0, so it is byte 2 of the count. 688 gives c 1, inside
// 48, byte 0, so it is stored. Only the first three cells of each 16-byte group map.
Cell counter_cell(uint32_t offset) {
    const unsigned c = (offset - counter_block) / counter_block_size;
    const uint32_t inside = (offset - counter_block) % counter_block_size;
    const unsigned byte = (inside % 16) / 4;
    if (byte < 3) {
        switch (inside - byte * 4) {
        case count_cells:
            return {Register::count, c, byte};
        case latched_cells:
            return {Register::latched, c, byte};
        case setting_1_cells:
        case setting_2_cells:
            return {Register::stored, c, byte};
        }
    }
    // 624 + 128c also falls here. Its inside of 112 gives byte 0, and 112 matches no case of the
    // switch.
    if (inside == status_cell) return {Register::stored, c, 0};
    return {};
}

// Where an offset lies in the card's map; a 24-bit register spans three cells.
Cell cell_at(uint32_t offset) {
    // For example, 276 is 20 past 256: counter 1, and 4 % 16 / 4 gives byte 1.
    if (offset >= record_counter_0 && offset < record_value && (offset - record_counter_0) % record_counter_step < 12)
        return {Register::record_counter, (offset - record_counter_0) / record_counter_step,
                (offset - record_counter_0) % record_counter_step / 4};
    if (offset >= record_value && offset < record_value + 12)
        return {Register::record_value, 0, (offset - record_value) / 4};
    // The divider's three cells are plain stored bytes; divider() reassembles them from stored_.
    if (offset >= divider_low && offset < divider_low + 12) return {Register::stored, 0, (offset - divider_low) / 4};
    // Counter blocks cover 512..895; 896 and above fall to the switch.
    if (offset >= counter_block && offset < counter_block + counters * counter_block_size) return counter_cell(offset);
    switch (offset) {
    case mrk::input_port_0:
        return {Register::input_port};
    case mrk::output_port_0:
        return {Register::output_0};
    case mrk::output_port_1:
        return {Register::output_1};
    case record_pins:
        return {Register::record_pins};
    case waiting_count_low:
        return {Register::waiting_count_low};
    case waiting_count_high:
        return {Register::waiting_count_high};
    case sampling_control:
        return {Register::sampling_control};
    case status_register:
    case run_register_top:
    case flag_register:
    case irq_mask_high:
    case flag_register_2:
        return {Register::stored};
    case status_strobe:
    case flag_strobe:
        return {Register::strobe};
    case run_register:
        return {Register::run_register};
    case counter_command:
        return {Register::counter_command};
    case mrk::irq_mask_status:
    case mrk::irq_acknowledge:
    case mrk::irq_enable:
    case mrk::timer_period:
        return {Register::timer_irq};
    case mrk::firmware_type:
        return {Register::firmware_type};
    case mrk::firmware_version:
        return {Register::firmware_version};
    default:
        return {};
    }
}

// Stored registers the keys reach: every one for get, these also for set.
bool key_may_set(uint32_t offset) {
    // Any offset with 112 left after 512 in a 128 step qualifies here. stored_offset has already
    // required the offset to map to a stored register.
    return offset == status_register || offset == flag_register ||
           (offset >= counter_block && (offset - counter_block) % counter_block_size == status_cell);
}

// Takes byte 0..3 of a value; set_byte replaces that byte and leaves the other three bits
// unchanged.
uint8_t byte_of(uint32_t value, unsigned byte) { return uint8_t(value >> (8 * byte)); }
void set_byte(uint32_t& value, unsigned byte, uint8_t to) {
    value = (value & ~(0xFFu << (8 * byte))) | uint32_t(to) << (8 * byte);
}

struct Record {
    uint32_t counts[counters] = {};
    uint32_t value = 0;
    uint8_t pins = 0;
};

class Mrk4959Card final : public MrkCard {
public:
    // Rates are filled in before the options are applied, so a rate0..rate2 option overrides its
    // default.
    Mrk4959Card(const Variant& variant, const Options& options)
        : MrkCard("mrk-4959", default_text(variant.name, firmware_type, firmware_version), firmware_type,
                  firmware_version, nullptr) {
        for (unsigned c = 0; c < counters; ++c) rates_[c] = default_rates[c];
        for (const auto& [name, text] : options) apply_option(name, text);
    }

private:
    uint8_t read_register(uint32_t offset) override {
        const Cell cell = cell_at(offset);
        switch (cell.what) {
        case Register::input_port:
            return pins_;
        case Register::output_0:
            return output_[0];
        case Register::output_1:
            return output_[1];
        // With no record waiting, the record counter, value and pins cells all read last_record_:
        // the record removed last, or all zeros before any removal.
        case Register::record_counter:
            return byte_of(current_record().counts[cell.counter], cell.byte);
        case Register::record_value:
            return byte_of(current_record().value, cell.byte);
        // The pins are read before removal, so this read returns the oldest record's pins, and the
        // removed record becomes last_record_.
        case Register::record_pins: {
            const uint8_t pins = current_record().pins;
            if (!memory_.empty()) {
                last_record_ = memory_.front();
                memory_.pop_front();
            }
            return pins;
        }
        case Register::waiting_count_low:
            // Returns the count latched by the last write of 1 to 336, not the live number of
            // waiting records.
            return byte_of(waiting_latch_, 0);
        case Register::waiting_count_high:
            return byte_of(waiting_latch_, 1);
        case Register::sampling_control:
            return ended_ ? run_ended : 0;
        case Register::count:
            // The low cell freezes the higher two for the reads that follow it.
            if (cell.byte == 0) snapshot_[cell.counter] = count_[cell.counter] >> 8;
            // For a count of 0x123456, the low cell returns 0x56 and freezes 0x1234. Byte 1 then
            // reads 0x34 and byte 2 reads 0x12, even if the count moves in between. Reading byte 1
            // or 2 without first reading the low cell returns the older snapshot.
            return cell.byte == 0 ? byte_of(count_[cell.counter], 0) : byte_of(snapshot_[cell.counter], cell.byte - 1);
        case Register::latched:
            return byte_of(latched_[cell.counter], cell.byte);
        case Register::stored:
        case Register::run_register:
            // Offsets reach at most 1020 here, so offset / 4 stays within the 256 bytes of
            // stored_.
            return stored_[offset / 4];
        case Register::strobe:
        case Register::counter_command:
            return 0;
        case Register::timer_irq:
            return timer_irq_.read8(offset);
        case Register::firmware_type:
            return firmware_type_;
        case Register::firmware_version:
            return firmware_version_;
        case Register::none:
            break;
        }
        // Returned for offsets that cell_at leaves as none.
        return 0; // no register: nothing drives the bus
    }

    void write_register(uint32_t offset, uint8_t byte) override {
        const Cell cell = cell_at(offset);
        switch (cell.what) {
        case Register::output_0:
            output_[0] = byte;
            return;
        case Register::output_1:
            output_[1] = byte;
            return;
        case Register::waiting_count_low:
            // Writes other than 1 are ignored. The memory never holds more than 65535 records, so
            // the count fits in 16 bits.
            if (byte == latch_waiting_count) waiting_latch_ = uint16_t(memory_.size());
            return;
        case Register::sampling_control:
            control_sampling(byte);
            return;
        case Register::count:
            // Writing the count cells sets only the preset; the live count takes it when bit 4 + c
            // of 900 loads it.
            set_byte(preset_[cell.counter], cell.byte, byte);
            return;
        case Register::latched:
            set_byte(latched_[cell.counter], cell.byte, byte);
            return;
        case Register::stored:
            stored_[offset / 4] = byte;
            return;
        case Register::run_register:
            // The 24-bit write also puts 0 into 900 (no command) and 904.
            stored_[offset / 4] = byte;
            return;
        case Register::counter_command:
            command_counters(byte);
            return;
        case Register::timer_irq:
            // The timer block gets the current card time with each write.
            timer_irq_.write(offset, byte, clock_.now_ns());
            return;
        case Register::strobe:
        case Register::input_port:
        case Register::record_counter:
        case Register::record_value:
        case Register::record_pins:
        case Register::waiting_count_high:
        case Register::firmware_type:
        case Register::firmware_version:
        case Register::none:
            return; // read only, a strobe, or no register: logged only
        }
    }

    // ---- the counters

    uint8_t gates() const { return stored_[run_register / 4] & gate_bits; }
    // True when bit c of 896 is set; add_pulses drops the pulses of counters whose gate is clear.
    bool gated(unsigned c) const { return (gates() >> c) & 1; }

    void add_pulses(unsigned c, uint64_t pulses) {
        if (gated(c)) count_[c] = uint32_t((count_[c] + pulses) & count_mask);
    }

    // Latches first, so a counter latched and loaded at once keeps its count.
    void command_counters(uint8_t command) {
        // For example, with a command of 0x11, counter 0 is latched first and then loaded, so 528
        // holds the count from before the load.
        for (unsigned c = 0; c < counters; ++c)
            if (command & (latch_bit << c)) latched_[c] = count_[c];
        for (unsigned c = 0; c < counters; ++c)
            if (command & (load_bit << c)) count_[c] = preset_[c] & count_mask;
    }

    // Realistic pulses of every gated counter from the last accrual to t:
    // whole pulses since card time 0, so steps of any size add up the same.
    void accrue_until(int64_t t_ns) {
        // Time never moves back. A target at or before the last accrual adds nothing and leaves
        // accrued_ns_ unchanged.
        if (t_ns <= accrued_ns_) return;
        // Under the self-describing signal only the accrual time advances. A later switch to
        // realistic therefore counts from that time, not from card time 0.
        if (signal_ == Signal::realistic)
            for (unsigned c = 0; c < counters; ++c) add_pulses(c, pulses_at(c, t_ns) - pulses_at(c, accrued_ns_));
        accrued_ns_ = t_ns;
    }

    uint64_t pulses_at(unsigned c, int64_t t_ns) const {
        // Pulses are floor(rate * t / 1e9), worked in long double. At 1000 pulses/s, t = 1.5 ms
        // gives 1 and t = 2.9 ms gives 2, so the step between them adds 1 pulse.
        return uint64_t(std::floor((long double)(rates_[c]) * (long double)(t_ns) / 1e9L));
    }

    // ---- the sampling unit

    uint32_t divider() const {
        // Bytes 368, 372 and 376 become the low, middle and high bytes.
        return uint32_t(stored_[divider_low / 4]) | uint32_t(stored_[divider_low / 4 + 1]) << 8 |
               uint32_t(stored_[divider_low / 4 + 2]) << 16;
    }

    void control_sampling(uint8_t byte) {
        // The run ends and the memory empties. last_record_ is kept, so the record cells then read
        // the record removed last.
        if (byte == stop_and_empty) {
            run_mode_ = 0;
            memory_.clear();
            ended_ = false;
        } else if ((byte == run_paced || byte == run_other) && divider() != 0) {
            run_mode_ = byte;
            run_start_ns_ = clock_.now_ns();
            run_divider_ = divider();
            run_records_ = 0;
            ended_ = false;
        } else {
            ++ignored_commands_;
        }
    }

    // Record k is due (k + 1) divider ticks after the start. With a start at 0 and a divider of
    // 25000, record 0 is due at 1,000,000 ns and record 1 at 2,000,000 ns.
    int64_t due_ns(uint64_t k) const { return run_start_ns_ + int64_t(k + 1) * run_divider_ * sample_clock_tick_ns; }

    void run_card_until(int64_t target_ns) override {
        // Captures records due at or before the target, oldest first. The loop stops when the next
        // one is later or when capture_record ends the run.
        while (run_mode_ != 0) {
            const int64_t due = due_ns(run_records_);
            if (due > target_ns) break;
            accrue_until(due);
            capture_record();
        }
        // Realistic pulses after the last record up to the target are added too, so count reads
        // see the current time.
        accrue_until(target_ns);
    }

    void capture_record() {
        // A full memory loses this record, counts it once and ends the run. run_records_ does not
        // advance, so 352 then reads 0x80.
        if (memory_.size() >= memory_records_) {
            ++records_lost_;
            end_run();
            return;
        }
        const uint64_t k = run_records_;
        if (signal_ == Signal::self_describing) {
            // add_pulses drops the pulses for counters whose gate is clear. With a preset of P and
            // the gate set from the start, record k of counter c holds P + (c + 1)(k + 1).
            for (unsigned c = 0; c < counters; ++c) add_pulses(c, c + 1);
            // The pins keep only the low 8 bits of k; record 300, for example, sets them to 44.
            pins_ = uint8_t(k);
        }
        Record record;
        for (unsigned c = 0; c < counters; ++c) record.counts[c] = count_[c];
        // The value is k's low 24 bits.
        record.value = uint32_t(k) & count_mask;
        record.pins = pins_;
        memory_.push_back(record);
        ++records_made_;
        ++run_records_;
        // An end_after of 0 never ends a run. Otherwise the run ends as soon as it has made that
        // many records.
        if (end_after_ != 0 && run_records_ >= end_after_) end_run();
    }

    void end_run() {
        run_mode_ = 0;
        ended_ = true;
    }

    // The oldest waiting record, or last_record_ when none waits.
    const Record& current_record() const { return memory_.empty() ? last_record_ : memory_.front(); }

    // ---- keys

    bool set_card_key(const ModelKey& key, double value) override {
        // Returns false for names this card does not handle, including indexed keys other than
        // pulses, count, preset, latched and stored.
        const std::string& name = key.name;
        if (name == "pulses") {
            // index_of limits the index to the three counters. Pulses added while the gate is
            // clear are dropped.
            add_pulses(index_of(key, counters), count_value(value, "pulses"));
        } else if (name == "count" || name == "preset" || name == "latched") {
            refuse_read_only(key);
        } else if (name == "stored") {
            const uint32_t offset = stored_offset(key);
            if (!key_may_set(offset))
                refuse(ZK_SIM_REFUSED, "stored:%u can only be read (keys set 400, 624 + 128c and 912)", offset);
            // Writes the byte directly into stored_, with no write_register side effect; a
            // stored:896 set, if allowed, would change the gates.
            stored_[offset / 4] = byte_value(value, "a stored register");
        } else if (key.index) {
            return false;
        } else if (name == "pins") {
            pins_ = byte_value(value, "pins");
        } else if (name == "end_after") {
            // Only a whole number from 0 through 4294967295 is accepted.
            if (!(value >= 0 && value <= 4294967295.0 && value == std::floor(value)))
                refuse(ZK_SIM_REFUSED, "end_after is a number of records (0: never), not %g", value);
            end_after_ = uint64_t(value);
        } else if (name == "signal") {
            if (value != 0 && value != 1) refuse(ZK_SIM_REFUSED, "signal is 0 or 1, not %g", value);
            signal_ = Signal(int(value));
        } else if (name == "gates" || name == "divider" || name == "run_mode" || name == "records_waiting" ||
                   name == "records_lost" || name == "records_made" || name == "ignored_commands") {
            refuse_read_only(key);
        } else {
            return false;
        }
        return true;
    }

    std::optional<double> get_card_key(const ModelKey& key) const override {
        const std::string& name = key.name;
        // The live count is returned without reading the low cell, so the snapshot is left as it
        // was.
        if (name == "count") return count_[index_of(key, counters)];
        if (name == "preset") return preset_[index_of(key, counters)] & count_mask;
        if (name == "latched") return latched_[index_of(key, counters)] & count_mask;
        if (name == "stored") return stored_[stored_offset(key) / 4];
        // pulses can only be set, so getting it is refused rather than falling through.
        if (name == "pulses") refuse(ZK_SIM_REFUSED, "key pulses can only be set");
        if (key.index) return std::nullopt;
        if (name == "pins") return pins_;
        if (name == "gates") return gates();
        if (name == "divider") return divider();
        if (name == "run_mode") return run_mode_;
        if (name == "records_waiting") return double(memory_.size());
        if (name == "records_made") return double(records_made_);
        if (name == "records_lost") return double(records_lost_);
        if (name == "ignored_commands") return double(ignored_commands_);
        if (name == "end_after") return double(end_after_);
        if (name == "signal") return double(int(signal_));
        return std::nullopt;
    }

    // The offset of "stored:<offset>"; refused unless a stored register.
    uint32_t stored_offset(const ModelKey& key) const {
        // The offset must be a multiple of 4 that cell_at maps to a stored register or to 896. For
        // example, 904 passes, while 900 maps to the counter command and is refused.
        const uint32_t offset = parse_number(key.index.value_or(""), 1020, "stored register offset");
        const Register what = offset % 4 == 0 ? cell_at(offset).what : Register::none;
        if (what != Register::stored && what != Register::run_register)
            refuse(ZK_SIM_REFUSED,
                   "no stored register at %u (368..376, 400, 544..552 and 560..568 + 128c, 624 + 128c, 896, 904, "
                   "912, 920, 932)",
                   offset);
        return offset;
    }

    // ---- options

    void apply_option(const std::string& name, const std::string& text) {
        // Shared MRK options are tried first, so only names they do not take reach the tests
        // below.
        if (apply_shared_option(name, text)) return;
        if (name == "signal") {
            if (text == "self-describing") signal_ = Signal::self_describing;
            else if (text == "realistic") signal_ = Signal::realistic;
            else refuse(ZK_SIM_REFUSED, "option signal: '%s' (self-describing or realistic)", text.c_str());
        } else if (name.size() == 5 && name.compare(0, 4, "rate") == 0 && name[4] >= '0' &&
                   name[4] < char('0' + counters)) {
            const double rate = number_option(text, name);
            if (!std::isfinite(rate) || rate < 0 || rate > 1e9)
                refuse(ZK_SIM_REFUSED, "option %s: %s pulses/s is not between 0 and 1e9", name.c_str(), text.c_str());
            rates_[name[4] - '0'] = rate;
        } else if (name == "memory_records") {
            // parse_number caps the value at 65535, and zero is refused below, so the memory holds
            // 1..65535 records.
            memory_records_ = parse_number(text, max_memory_records, "memory_records");
            if (memory_records_ == 0) refuse(ZK_SIM_REFUSED, "memory_records must hold at least one record");
        } else if (name == "pins") {
            // This sets the starting pins, which the self-describing signal overwrites at each
            // record.
            pins_ = uint8_t(parse_number(text, 255, "pins"));
        } else {
            refuse_option(name);
        }
    }

    // Counters.
    uint32_t count_[counters] = {};
    // Taken into count_ by a load command; set byte by byte through writes to 512 + 128c.
    uint32_t preset_[counters] = {};
    uint32_t latched_[counters] = {};
    uint32_t snapshot_[counters] = {}; // bits 8..23 frozen by the last low-cell read
    uint8_t pins_ = 0;
    uint8_t stored_[256] = {};         // read-back registers by offset / 4
    Signal signal_ = Signal::self_describing;
    double rates_[counters] = {};
    // The card time up to which realistic pulses have been added.
    int64_t accrued_ns_ = 0;

    // Sampling unit.
    uint8_t run_mode_ = 0;
    // Set when the card ends a run, whether by a full memory or by end_after. Cleared by a write
    // of 0 or by the start of a new run.
    bool ended_ = false;
    int64_t run_start_ns_ = 0;
    // The divider captured when the run started. Later divider writes do not affect a run already
    // going.
    int64_t run_divider_ = 0;
    // The index of the next record of this run, which gives both its due time and its value.
    uint64_t run_records_ = 0;
    // The oldest record is at the front; reading 320 removes it, and capture_record appends.
    std::deque<Record> memory_;
    uint32_t memory_records_ = max_memory_records;
    Record last_record_;
    uint16_t waiting_latch_ = 0;
    uint64_t end_after_ = 0;

    // Counts.
    uint64_t records_made_ = 0;
    // Counts records lost to a full memory; since the run ends at the first one, each run loses at
    // most one.
    uint64_t records_lost_ = 0;
    uint64_t ignored_commands_ = 0;
};

} // namespace

// The card is chosen by device id, 0x210 or 0x212, and either variant needs the OX952 bridge; any
// other device id is refused.
std::unique_ptr<CardModel> create_mrk4959(const CardSetup& setup) {
    for (const Variant& variant : variants) {
        if (variant.device_id != setup.device_id) continue;
        if (setup.bridge != Bridge::ox952)
            refuse(ZK_SIM_REFUSED, "model mrk-4959: the %s (0x%X) sits behind an OX952 bridge only", variant.name,
                   variant.device_id);
        return std::make_unique<Mrk4959Card>(variant, setup.options);
    }
    refuse(ZK_SIM_REFUSED, "model mrk-4959 has no card with device id 0x%X (0x210, 0x212)", setup.device_id);
}

} // namespace sim
