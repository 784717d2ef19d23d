/*
 * Models the WENO-82 module family's streaming and reply behaviour toward the host. Each advance
 * is one look at the host's queue: it lands split bytes, emits records up to the current module
 * time, and places due replies between records. write feeds each byte to the command parser, then
 * advances so that an immediate reply is queued. output_due tells the host layer when to look
 * next, while opened and closed discard what no handle received. set and get expose values,
 * injected faults, clock and latency as keys, and a factory per variant parses the "values"
 * option.
 */
#include "models/weno82.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <deque>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "hardware.h"
#include "models/weno82_model.h"
#include "refusal.h"
#include "zorek_sim/control.h"

namespace sim::weno82 {

// Bytes the real module would skip, drop or misread: the host broke the
// protocol. Fatal or counted as abort_on_violation says.
void violation(const char* module, const char* format, ...) {
    // The message is cut to 199 characters.
    char reason[200];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(reason, sizeof reason, format, arguments);
    va_end(arguments);
    Hardware& hardware = Hardware::get();
    // The module name prefixes the reason, and the abort_on_violation setting decides whether the
    // report is fatal.
    hardware.violations.report(std::string(module) + ": " + reason, hardware.settings.abort_on_violation());
}

// Every call is one look of the host at its queue.
void Weno82::advance(Time now, ModulePorts& ports) {
    // Module time derived from the host time by the model's clock.
    const int64_t t = clock_.at(now);
    ++looks_;
    land(t, ports);
    for (;;) {
        // Example: with a reply ready at 3 ms and t at 5 ms, records run to 3 ms, the reply
        // follows, and the next pass runs records to 5 ms. Each pass handles at most one reply.
        const bool reply_due = !replies_.empty() && replies_.front().ready <= t;
        produce_records(reply_due ? replies_.front().ready : t, &ports, true);
        if (!reply_due) break;
        // Replies go in between records, never inside one.
        const Reply reply = std::move(replies_.front());
        replies_.pop_front();
        // A due reply is popped even when no handle is open, so it is lost rather than held.
        if (open_ && ports.is_open(0)) send(reply.bytes.data(), reply.bytes.size(), ports);
    }
    end_look(t, ports);
}

std::optional<Time> Weno82::output_due(unsigned, size_t wanted) const {
    // With no open handle, no look is requested.
    if (!open_) return std::nullopt;
    // Split bytes land at the next looks: look again at once.
    if (!in_flight_.empty()) return Time{};
    std::optional<int64_t> due;
    if (!replies_.empty()) due = replies_.front().ready;
    const size_t size = record_size(streamed_);
    if (streaming_ && size > 0) {
        // Enough whole records to cover the wanted bytes, at least one. For example, 100 bytes
        // with 24-byte records need (100 + 23) / 24 = 5 records.
        const uint64_t records = std::max<uint64_t>(1, (wanted + size - 1) / size);
        const int64_t last = record_due(next_record_ + records - 1);
        // Records due after a mute point never come, so they cannot set a wake time.
        const bool comes = !quiet_from_ || last <= *quiet_from_;
        // The earlier of the next reply and the last needed record.
        if (comes && (!due || last < *due)) due = last;
    }
    if (!due) return std::nullopt;
    return clock_.host_time(*due); // none on a manual clock: a move of it wakes the reader
}

size_t Weno82::write(unsigned, const uint8_t* bytes, size_t count, Time now, ModulePorts& ports) {
    const int64_t t = clock_.at(now);
    // Every byte of one write carries the same module time.
    for (size_t i = 0; i < count; ++i) take_byte(bytes[i], t);
    advance(now, ports); // a reply due at once is queued at once
    return count;
}

void Weno82::opened(unsigned, Time now) {
    // What the module sent while no handle was open is gone.
    const int64_t t = clock_.at(now);
    // Records due up to the open are produced with no ports to deliver them to.
    produce_records(t, nullptr, true);
    while (!replies_.empty() && replies_.front().ready <= t) replies_.pop_front();
    // Split bytes still on their way are dropped as well.
    in_flight_.clear();
    open_ = true;
}

void Weno82::closed(unsigned, Time now) {
    // The closed handle's queue took what was due until now; what was on its way is lost.
    produce_records(clock_.at(now), nullptr, false);
    in_flight_.clear();
    open_ = false;
}

void Weno82::set(std::string_view key, double value) {
    if (key == "values") {
        // whole limits the value to 0..2 before the cast to Values.
        values_ = static_cast<Values>(whole(value, 2, key));
    } else if (key.substr(0, 4) == "code" && input_of_key(key)) {
        codes_[*input_of_key(key)] = static_cast<uint16_t>(whole(value, 0xFFFF, key));
    } else if (key == "di") {
        digital_inputs_ = static_cast<uint8_t>(whole(value, 3, key));
    } else if (key == "counter0" || key == "counter1") {
        // The last character of the key selects counter 0 or 1.
        counters_[key.back() - '0'] = static_cast<uint16_t>(whole(value, 0xFFFF, key));
    } else if (key == "overflow") {
        // Setting 1 raises the overflow bit; 0 leaves the status as it is.
        if (whole(value, 1, key)) status_ |= status_overflow;
    } else if (key == "drop_next_reply") {
        drop_next_reply_ = whole(value, 1, key) != 0;
    } else if (key == "wrong_next_reply") {
        wrong_next_reply_ = whole(value, 1, key) != 0;
    } else if (key == "cut_next_reply") {
        cut_next_reply_ = whole(value, 0xFFFF, key);
    } else if (key == "delay_next_reply_ms") {
        // Delays from 0 to 60000 ms are accepted, with NaN and infinity refused. For example, 1.5
        // ms becomes 1500000 ns.
        if (!std::isfinite(value) || value < 0 || value > 60000) refuse(ZK_SIM_REFUSED, "delay %g ms is not valid", value);
        delay_next_reply_ns_ = int64_t(std::llround(value * 1e6));
    } else if (key == "reject_next_config") {
        reject_next_setup_ = whole(value, 1, key) != 0;
    } else if (key == "alter_next_readback") {
        alter_next_readback_ = whole(value, 2, key);
    } else if (key == "mute_stream") {
        // A value of 0 changes nothing; it does not lift a mute.
        if (!whole(value, 1, key)) return;
        // From now on, or from the next start when none runs.
        if (streaming_) quiet_from_ = clock_.now_ns();
        else mute_next_stream_ = true;
    } else if (key == "split_seed") {
        split_seed_ = whole(value, 0xFFFFFFFFu, key);
        // Seed 0 turns splitting off. Any other seed builds a new splitter, so setting the same
        // seed again restarts its sequence.
        if (split_seed_ == 0) splitter_.reset();
        else splitter_.emplace(split_seed_);
    } else if (key == "latency_ms") {
        const unsigned latency = whole(value, largest_latency_ms, key);
        // whole caps the value at largest_latency_ms; values below least_latency_ms are refused
        // here.
        if (latency < least_latency_ms) refuse(ZK_SIM_REFUSED, "latency_ms takes 2 to 255, not %g", value);
        latency_ns_ = int64_t(latency) * 1000000;
    } else if (clock_.set(key, value)) {
    } else {
        // Keys unknown to this module go to the base model.
        ModuleModel::set(key, value);
    }
}

double Weno82::get(std::string_view key) const {
    if (key == "values") return static_cast<double>(values_);
    if (key.substr(0, 4) == "code" && input_of_key(key)) return codes_[*input_of_key(key)];
    if (key == "di") return digital_inputs_;
    if (key == "counter0" || key == "counter1") return counters_[key.back() - '0'];
    if (key == "do") return output_;
    if (key == "status") return status_;
    if (key == "streaming") return streaming_ ? 1 : 0;
    if (key == "records") return static_cast<double>(next_record_);
    if (key == "records_dropped") return static_cast<double>(records_dropped_);
    // -1 when no record has been dropped.
    if (key == "first_dropped_record") return first_dropped_record_ ? static_cast<double>(*first_dropped_record_) : -1.0;
    if (key == "dropped_requests") return static_cast<double>(dropped_requests_);
    // Records per second. For example, a 1 ms period with 10 ticks per record gives 100. It reads
    // 0 while not streaming.
    if (key == "record_rate") return streaming_ ? 1e9 / static_cast<double>(period_ns_ * ticks_per_record_) : 0.0;
    if (key == "split_seed") return split_seed_;
    // Whole milliseconds, truncated.
    if (key == "latency_ms") return static_cast<double>(latency_ns_ / 1000000);
    if (key == "manual_clock") return clock_.manual() ? 1 : 0;
    if (key == "clock_scale") return clock_.scale();
    if (key == "module_time_us") return static_cast<double>(clock_.now_ns()) / 1000;
    return ModuleModel::get(key);
}

unsigned Weno82::whole(double value, unsigned max, std::string_view key) {
    // NaN fails the range test; a value such as 2.5 fails the whole-number test.
    if (!(value >= 0 && value <= max) || value != std::floor(value))
        refuse(ZK_SIM_REFUSED, "%.*s takes a whole number from 0 to %u, not %g", static_cast<int>(key.size()),
               key.data(), max, value);
    return static_cast<unsigned>(value);
}

std::optional<unsigned> Weno82::input_of_key(std::string_view key) {
    const std::string digits(key.substr(4));
    // Takes one or two decimal digits after "code", such as "code07" for input 7. "code" alone and
    // "code123" are rejected.
    if (digits.empty() || digits.size() > 2 || digits.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const unsigned input = static_cast<unsigned>(std::stoul(digits));
    // "code16" to "code99" are rejected.
    return input < 16 ? std::optional<unsigned>(input) : std::nullopt;
}

uint16_t Weno82::measure(unsigned input, unsigned range, uint64_t index, int64_t when) const {
    switch (values_) {
    case Values::fixed:
        return codes_[input & 0x0F];
    case Values::self_describing:
        // Example: input 3 at index 0x1234 gives 0x3234, since only 12 bits of the index fit.
        return static_cast<uint16_t>((input & 0x0F) << 12 | (index & 0xFFF));
    case Values::demo: {
        // A sine of 1 V at (input + 1) Hz, offset binary over the range.
        const double seconds = static_cast<double>(when) / 1e9;
        const double volts = std::sin(2 * std::numbers::pi * (input + 1) * seconds);
        // Ranges past the table use its last entry.
        const double scale = range_full_scale[std::min(range, range_count - 1)];
        // 0 V gives mid_code; ±1 V moves the code by 1 / scale of mid_code in either direction,
        // then it is clamped.
        const double code = std::round(mid_code + volts / scale * mid_code);
        return static_cast<uint16_t>(std::clamp(code, 0.0, 65535.0));
    }
    }
    // Reached only for a values_ that names no case.
    return mid_code;
}

} // namespace sim::weno82

namespace sim {

namespace {

using namespace weno82;

constexpr Variant weno8257{"weno-8257", "WENO-8257", 0x0403, 0xC250, 8};
constexpr Variant weno8257a{"weno-8257a", "WENO-8257A", 0xB3C0, 0x9140, 8};
constexpr Variant weno8257e{"weno-8257e", "WENO-8257E", 0xB3C0, 0x9141, 8};
constexpr Variant weno8257ca{"weno-8257ca", "WENO-8257CA", 0xB3C0, 0x9142, 8};
constexpr Variant weno8257ce{"weno-8257ce", "WENO-8257CE", 0xB3C0, 0x9143, 8};
constexpr Variant weno8257da{"weno-8257da", "WENO-8257DA", 0xB3C0, 0x9146, 8};
constexpr Variant weno8257de{"weno-8257de", "WENO-8257DE", 0xB3C0, 0x9147, 8};
constexpr Variant weno8283ca{"weno-8283ca", "WENO-8283CA", 0xB3C0, 0x9144, 16};
constexpr Variant weno8283ce{"weno-8283ce", "WENO-8283CE", 0xB3C0, 0x9145, 16};

std::unique_ptr<ModuleModel> create(const Variant& variant, const ModuleSetup& setup) {
    // More than one listed interface is refused.
    if (setup.interfaces_listed > 1) refuse(ZK_SIM_REFUSED, "model %s has one interface", variant.model);
    // Defaults to fixed; when "values" is given more than once, the last one wins.
    Values values = Values::fixed;
    for (const auto& [name, value] : setup.options) {
        if (name != "values") refuse(ZK_SIM_REFUSED, "unknown option '%s' of model %s", name.c_str(), variant.model);
        if (value == "fixed") values = Values::fixed;
        else if (value == "self-describing") values = Values::self_describing;
        else if (value == "demo") values = Values::demo;
        else refuse(ZK_SIM_REFUSED, "values of model %s are fixed, self-describing or demo, not '%s'", variant.model,
                    value.c_str());
    }
    return std::make_unique<Weno82>(variant, values);
}

} // namespace

// Each factory binds one variant record to the shared create.
std::unique_ptr<ModuleModel> create_weno8257(const ModuleSetup& setup) { return create(weno8257, setup); }
std::unique_ptr<ModuleModel> create_weno8257a(const ModuleSetup& setup) { return create(weno8257a, setup); }
std::unique_ptr<ModuleModel> create_weno8257e(const ModuleSetup& setup) { return create(weno8257e, setup); }
std::unique_ptr<ModuleModel> create_weno8257ca(const ModuleSetup& setup) { return create(weno8257ca, setup); }
std::unique_ptr<ModuleModel> create_weno8257ce(const ModuleSetup& setup) { return create(weno8257ce, setup); }
std::unique_ptr<ModuleModel> create_weno8257da(const ModuleSetup& setup) { return create(weno8257da, setup); }
std::unique_ptr<ModuleModel> create_weno8257de(const ModuleSetup& setup) { return create(weno8257de, setup); }
std::unique_ptr<ModuleModel> create_weno8283ca(const ModuleSetup& setup) { return create(weno8283ca, setup); }
std::unique_ptr<ModuleModel> create_weno8283ce(const ModuleSetup& setup) { return create(weno8283ce, setup); }

} // namespace sim
