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
#include "refusal.h"
#include "zorek_sim/control.h"

namespace sim {

namespace {

struct Variant {
    const char* model;     // fixture name
    const char* type_name; // what the module calls itself
    uint16_t vid, pid;
    unsigned inputs;
};

constexpr Variant weno8257{"weno-8257", "WENO-8257", 0x0403, 0xC250, 8};
constexpr Variant weno8257a{"weno-8257a", "WENO-8257A", 0xB3C0, 0x9140, 8};
constexpr Variant weno8257e{"weno-8257e", "WENO-8257E", 0xB3C0, 0x9141, 8};
constexpr Variant weno8257ca{"weno-8257ca", "WENO-8257CA", 0xB3C0, 0x9142, 8};
constexpr Variant weno8257ce{"weno-8257ce", "WENO-8257CE", 0xB3C0, 0x9143, 8};
constexpr Variant weno8257da{"weno-8257da", "WENO-8257DA", 0xB3C0, 0x9146, 8};
constexpr Variant weno8257de{"weno-8257de", "WENO-8257DE", 0xB3C0, 0x9147, 8};
constexpr Variant weno8283ca{"weno-8283ca", "WENO-8283CA", 0xB3C0, 0x9144, 16};
constexpr Variant weno8283ce{"weno-8283ce", "WENO-8283CE", 0xB3C0, 0x9145, 16};

// The requests the module knows.
constexpr uint8_t request_stop = 0x80;           // no more records; queued bytes stay
constexpr uint8_t request_identity = 0x81;       // 16 raw characters back
constexpr uint8_t request_status = 0x82;         // the status word back
constexpr uint8_t request_set_status = 0x83;     // status bits 1 and 2 from the value
constexpr uint8_t request_read_setup = 0x84;     // the held setup back
constexpr uint8_t request_write_setup = 0x85;    // a new setup, checked
constexpr uint8_t request_measure = 0x90;        // one measurement of every position back
constexpr uint8_t request_start = 0x91;          // records from now on
constexpr uint8_t request_set_output = 0x92;     // port, value
constexpr uint8_t request_set_counter = 0x93;    // counter, 16-bit value
constexpr uint8_t first_request_byte = 0x80;     // bytes below never start a request
constexpr size_t header_size = 5;                // command and four length nibbles
constexpr uint8_t largest_nibble = 0x0F;

constexpr uint32_t status_overflow = 0x02;
constexpr uint32_t status_rejected = 0x04;
// The status value travels as four bytes; the module reads only the first.
constexpr size_t status_value_size = 4;
// With splits on, the rest of what one look produced lands this many looks
// later, or when the chip's latency timer (FTDI's default 16 ms; 2-255)
// sends it, whichever comes first.
constexpr uint64_t split_delay_looks = 2;
constexpr unsigned default_latency_ms = 16;
constexpr unsigned least_latency_ms = 2;
constexpr unsigned largest_latency_ms = 255;

// One analog conversion, and what a counter or the digital inputs add to a sequence.
constexpr int64_t conversion_us = 25;
// One tick of the sampling timer: a 2 MHz clock.
constexpr int64_t timer_tick_ns = 500;
constexpr unsigned range_count = 6;
constexpr double range_full_scale[range_count] = {10.0, 5.0, 2.0, 1.0, 0.5, 0.2};
constexpr uint16_t mid_code = 0x8000;
constexpr size_t identity_name_width = 12;
constexpr const char* firmware_version = "V1.0";

// The setup record as the module holds it. On the wire, for P positions:
// count, P channel bytes (input in bits 0-3, range in bits 4-7), timer (2,
// little-endian), counter 0 flag and setting (1 + 2), counter 1 flag and
// setting, digital-inputs flag, six delays.
struct Setup {
    unsigned count = 0;
    std::array<uint8_t, 16> input{};
    std::array<uint8_t, 16> range{};
    uint16_t timer = 800;
    std::array<uint8_t, 2> counter_flag{};
    std::array<uint16_t, 2> counter_setting{};
    uint8_t di_flag = 0;
    std::array<uint8_t, range_count> delay{0, 0, 0, 0, 3, 8};
};

size_t setup_size(unsigned positions) { return 16 + positions; }

std::vector<uint8_t> setup_bytes(const Setup& setup, unsigned positions) {
    std::vector<uint8_t> bytes;
    bytes.push_back(static_cast<uint8_t>(setup.count));
    for (unsigned p = 0; p < positions; ++p) bytes.push_back(static_cast<uint8_t>(setup.range[p] << 4 | setup.input[p]));
    bytes.push_back(static_cast<uint8_t>(setup.timer));
    bytes.push_back(static_cast<uint8_t>(setup.timer >> 8));
    for (unsigned c = 0; c < 2; ++c) {
        bytes.push_back(setup.counter_flag[c]);
        bytes.push_back(static_cast<uint8_t>(setup.counter_setting[c]));
        bytes.push_back(static_cast<uint8_t>(setup.counter_setting[c] >> 8));
    }
    bytes.push_back(setup.di_flag);
    bytes.insert(bytes.end(), setup.delay.begin(), setup.delay.end());
    return bytes;
}

Setup setup_of(const std::vector<uint8_t>& bytes, unsigned positions) {
    Setup setup;
    size_t at = 0;
    setup.count = bytes[at++];
    for (unsigned p = 0; p < positions; ++p, ++at) {
        setup.input[p] = bytes[at] & 0x0F;
        setup.range[p] = bytes[at] >> 4;
    }
    setup.timer = static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
    at += 2;
    for (unsigned c = 0; c < 2; ++c, at += 3) {
        setup.counter_flag[c] = bytes[at];
        setup.counter_setting[c] = static_cast<uint16_t>(bytes[at + 1] | bytes[at + 2] << 8);
    }
    setup.di_flag = bytes[at++];
    for (unsigned r = 0; r < range_count; ++r) setup.delay[r] = bytes[at++];
    return setup;
}

Setup power_up_setup(unsigned positions) {
    Setup setup;
    setup.count = positions;
    for (unsigned p = 0; p < positions; ++p) setup.input[p] = static_cast<uint8_t>(p);
    return setup;
}

// The time one sequence of the setup takes.
int64_t sequence_us(const Setup& setup) {
    int64_t total = 0;
    for (unsigned k = 0; k < setup.count; ++k) total += conversion_us + setup.delay[std::min<unsigned>(setup.range[k], range_count - 1)];
    total += conversion_us * (setup.counter_flag[0] + setup.counter_flag[1] + setup.di_flag);
    return total;
}

size_t record_size(const Setup& setup) {
    return 2 * setup.count + 2 * (setup.counter_flag[0] + setup.counter_flag[1]) + 2 * setup.di_flag;
}

void put_word(std::vector<uint8_t>& out, uint16_t word) {
    out.push_back(static_cast<uint8_t>(word));
    out.push_back(static_cast<uint8_t>(word >> 8));
}

// Data bytes as payload nibbles, low nibble first.
std::vector<uint8_t> nibbles_of(const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> nibbles;
    nibbles.reserve(2 * bytes.size());
    for (const uint8_t byte : bytes) {
        nibbles.push_back(byte & 0x0F);
        nibbles.push_back(byte >> 4);
    }
    return nibbles;
}

std::vector<uint8_t> bytes_of(const std::vector<uint8_t>& nibbles) {
    std::vector<uint8_t> bytes(nibbles.size() / 2);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(nibbles[2 * i] | nibbles[2 * i + 1] << 4);
    return bytes;
}

int64_t nanoseconds(Clock::duration duration) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(duration).count();
}

// Bytes the real module would skip, drop or misread: the host broke the
// protocol. Fatal or counted as abort_on_violation says.
__attribute__((format(printf, 2, 3))) void violation(const char* module, const char* format, ...) {
    char reason[200];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(reason, sizeof reason, format, arguments);
    va_end(arguments);
    Hardware& hardware = Hardware::get();
    hardware.violations.report(std::string(module) + ": " + reason, hardware.settings.abort_on_violation());
}

enum class Values { fixed, self_describing, demo };

class Weno82 : public ModuleModel {
public:
    explicit Weno82(const Variant& variant, Values values)
        : variant_(variant), held_(power_up_setup(variant.inputs)), values_(values), epoch_(Clock::now()) {
        codes_.fill(mid_code);
    }

    unsigned interface_count() const override { return 1; }
    uint16_t vendor_id() const override { return variant_.vid; }
    uint16_t product_id() const override { return variant_.pid; }
    std::string description() const override { return variant_.type_name; }

    // Every call is one look of the host at its queue.
    void advance(Time now, ModulePorts& ports) override {
        ++looks_;
        land(now, ports);
        for (;;) {
            const bool reply_due = !replies_.empty() && replies_.front().ready <= now;
            produce_records(reply_due ? replies_.front().ready : now, &ports, true);
            if (!reply_due) break;
            // Replies go in between records, never inside one.
            const Reply reply = std::move(replies_.front());
            replies_.pop_front();
            if (open_ && ports.is_open(0)) send(reply.bytes.data(), reply.bytes.size(), ports);
        }
        end_look(now, ports);
    }

    std::optional<Time> output_due(unsigned, size_t wanted) const override {
        if (!open_) return std::nullopt;
        // Split bytes land at the next looks: look again at once.
        if (!in_flight_.empty()) return Time{};
        std::optional<Time> due;
        if (!replies_.empty()) due = replies_.front().ready;
        const size_t size = record_size(streamed_);
        if (streaming_ && size > 0) {
            const uint64_t records = std::max<uint64_t>(1, (wanted + size - 1) / size);
            const Time last = record_due(next_record_ + records - 1);
            const bool comes = !quiet_from_ || last <= *quiet_from_;
            if (comes && (!due || last < *due)) due = last;
        }
        return due;
    }

    size_t write(unsigned, const uint8_t* bytes, size_t count, Time now, ModulePorts& ports) override {
        for (size_t i = 0; i < count; ++i) take_byte(bytes[i], now);
        advance(now, ports); // a reply due at once is queued at once
        return count;
    }

    void opened(unsigned, Time now) override {
        // What the module sent while no handle was open is gone.
        produce_records(now, nullptr, true);
        while (!replies_.empty() && replies_.front().ready <= now) replies_.pop_front();
        in_flight_.clear();
        open_ = true;
    }

    void closed(unsigned, Time now) override {
        // The closed handle's queue took what was due until now; what was on its way is lost.
        produce_records(now, nullptr, false);
        in_flight_.clear();
        open_ = false;
    }

    void set(std::string_view key, double value) override {
        if (key == "values") {
            values_ = static_cast<Values>(whole(value, 2, key));
        } else if (key.substr(0, 4) == "code" && input_of_key(key)) {
            codes_[*input_of_key(key)] = static_cast<uint16_t>(whole(value, 0xFFFF, key));
        } else if (key == "di") {
            digital_inputs_ = static_cast<uint8_t>(whole(value, 3, key));
        } else if (key == "counter0" || key == "counter1") {
            counters_[key.back() - '0'] = static_cast<uint16_t>(whole(value, 0xFFFF, key));
        } else if (key == "overflow") {
            if (whole(value, 1, key)) status_ |= status_overflow;
        } else if (key == "drop_next_reply") {
            drop_next_reply_ = whole(value, 1, key) != 0;
        } else if (key == "wrong_next_reply") {
            wrong_next_reply_ = whole(value, 1, key) != 0;
        } else if (key == "cut_next_reply") {
            cut_next_reply_ = whole(value, 0xFFFF, key);
        } else if (key == "delay_next_reply_ms") {
            if (!std::isfinite(value) || value < 0 || value > 60000) refuse(ZK_SIM_REFUSED, "delay %g ms is not valid", value);
            delay_next_reply_ = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(value));
        } else if (key == "reject_next_config") {
            reject_next_setup_ = whole(value, 1, key) != 0;
        } else if (key == "alter_next_readback") {
            alter_next_readback_ = whole(value, 2, key);
        } else if (key == "mute_stream") {
            if (!whole(value, 1, key)) return;
            // From now on, or from the next start when none runs.
            if (streaming_) quiet_from_ = Clock::now();
            else mute_next_stream_ = true;
        } else if (key == "split_seed") {
            split_seed_ = whole(value, 0xFFFFFFFFu, key);
            if (split_seed_ == 0) splitter_.reset();
            else splitter_.emplace(split_seed_);
        } else if (key == "latency_ms") {
            const unsigned latency = whole(value, largest_latency_ms, key);
            if (latency < least_latency_ms) refuse(ZK_SIM_REFUSED, "latency_ms takes 2 to 255, not %g", value);
            latency_ = std::chrono::milliseconds(latency);
        } else {
            ModuleModel::set(key, value);
        }
    }

    double get(std::string_view key) const override {
        if (key == "values") return static_cast<double>(values_);
        if (key.substr(0, 4) == "code" && input_of_key(key)) return codes_[*input_of_key(key)];
        if (key == "di") return digital_inputs_;
        if (key == "counter0" || key == "counter1") return counters_[key.back() - '0'];
        if (key == "do") return output_;
        if (key == "status") return status_;
        if (key == "streaming") return streaming_ ? 1 : 0;
        if (key == "records") return static_cast<double>(next_record_);
        if (key == "dropped_requests") return static_cast<double>(dropped_requests_);
        if (key == "record_rate") return streaming_ ? 1e9 / static_cast<double>(period_ns_ * ticks_per_record_) : 0.0;
        if (key == "split_seed") return split_seed_;
        if (key == "latency_ms") return static_cast<double>(latency_.count());
        return ModuleModel::get(key);
    }

private:
    struct Reply {
        Time ready;
        std::vector<uint8_t> bytes;
    };

    static unsigned whole(double value, unsigned max, std::string_view key) {
        if (!(value >= 0 && value <= max) || value != std::floor(value))
            refuse(ZK_SIM_REFUSED, "%.*s takes a whole number from 0 to %u, not %g", static_cast<int>(key.size()),
                   key.data(), max, value);
        return static_cast<unsigned>(value);
    }

    static std::optional<unsigned> input_of_key(std::string_view key) {
        const std::string digits(key.substr(4));
        if (digits.empty() || digits.size() > 2 || digits.find_first_not_of("0123456789") != std::string::npos)
            return std::nullopt;
        const unsigned input = static_cast<unsigned>(std::stoul(digits));
        return input < 16 ? std::optional<unsigned>(input) : std::nullopt;
    }

    // ---- requests

    size_t payload_length() const {
        return request_[1] + 16u * request_[2] + 256u * request_[3] + 4096u * request_[4];
    }

    void take_byte(uint8_t byte, Time now) {
        if (request_.empty()) {
            if (byte >= first_request_byte) request_.push_back(byte);
            else violation(variant_.type_name, "stray byte 0x%02X between requests", byte);
            return;
        }
        if (request_.size() < header_size) {
            if (byte > largest_nibble) {
                // Not a length: the header is broken, and this byte may begin the next request.
                drop_request(request_[0], "its header breaks off");
                take_byte(byte, now);
                return;
            }
            request_.push_back(byte);
            if (request_.size() == header_size && payload_length() == 0) finish_request(now);
            return;
        }
        request_.push_back(byte);
        if (request_.size() == header_size + payload_length()) finish_request(now);
    }

    void drop_request(uint8_t command, const char* why) {
        ++dropped_requests_;
        request_.clear();
        violation(variant_.type_name, "request 0x%02X dropped: %s", command, why);
    }

    void finish_request(Time now) {
        const uint8_t command = request_[0];
        const std::vector<uint8_t> payload(request_.begin() + header_size, request_.end());
        const bool nibbles_only =
            std::all_of(payload.begin(), payload.end(), [](uint8_t b) { return b <= largest_nibble; });
        const auto length_is = [&](size_t wanted) { return payload.size() == wanted; };
        if (!nibbles_only) return drop_request(command, "a payload byte above 0x0F");
        request_.clear();
        const auto wrong_length = [&] { drop_request(command, "a payload of the wrong length"); };
        switch (command) {
        case request_stop:
            if (!length_is(0)) return wrong_length();
            streaming_ = false;
            return;
        case request_identity: {
            if (!length_is(0)) return wrong_length();
            std::string name = variant_.type_name;
            name.resize(identity_name_width, ' ');
            name += firmware_version;
            return send_reply(command, std::vector<uint8_t>(name.begin(), name.end()), now);
        }
        case request_status:
            if (!length_is(0)) return wrong_length();
            return send_reply(command, nibbles_of({static_cast<uint8_t>(status_), static_cast<uint8_t>(status_ >> 8),
                                                   static_cast<uint8_t>(status_ >> 16),
                                                   static_cast<uint8_t>(status_ >> 24)}),
                              now);
        case request_set_status: {
            if (!length_is(2 * status_value_size)) return wrong_length();
            const std::vector<uint8_t> value = bytes_of(payload);
            if (std::any_of(value.begin() + 1, value.end(), [](uint8_t b) { return b != 0; }))
                violation(variant_.type_name, "status value with upper bytes %02X %02X %02X", value[1], value[2],
                          value[3]);
            status_ = (status_ & ~(status_overflow | status_rejected)) | (value[0] & (status_overflow | status_rejected));
            return;
        }
        case request_read_setup:
            if (!length_is(0)) return wrong_length();
            return send_reply(command, nibbles_of(read_back()), now);
        case request_write_setup:
            return write_setup(payload);
        case request_measure:
            if (!length_is(0)) return wrong_length();
            return measure_once(now);
        case request_start:
            if (!length_is(0)) return wrong_length();
            return start_stream(now);
        case request_set_output: {
            if (!length_is(4)) return wrong_length();
            const std::vector<uint8_t> bytes = bytes_of(payload);
            if (bytes[0] == 0) output_ = bytes[1] & 1; // the only port
            return;
        }
        case request_set_counter: {
            if (!length_is(6)) return wrong_length();
            const unsigned counter = static_cast<unsigned>(payload[0] | payload[1] << 4);
            const uint16_t value = static_cast<uint16_t>(payload[2] | payload[3] << 4 | payload[4] << 8 | payload[5] << 12);
            if (counter < counters_.size()) counters_[counter] = value;
            return;
        }
        default:
            return drop_request(command, "unknown command");
        }
    }

    std::vector<uint8_t> read_back() {
        std::vector<uint8_t> bytes = setup_bytes(held_, variant_.inputs);
        const int alteration = alter_next_readback_;
        alter_next_readback_ = 0;
        if (alteration == 1) bytes[0] = static_cast<uint8_t>(bytes[0] + 1);
        if (alteration == 2) bytes[1 + variant_.inputs + 2] = 2; // counter 0's flag
        return bytes;
    }

    void write_setup(const std::vector<uint8_t>& payload) {
        const bool forced = reject_next_setup_;
        reject_next_setup_ = false;
        if (payload.size() == 2 * setup_size(variant_.inputs)) check_free_positions(setup_of(bytes_of(payload), variant_.inputs));
        if (forced || streaming_ || payload.size() != 2 * setup_size(variant_.inputs) || !acceptable(bytes_of(payload))) {
            status_ |= status_rejected; // the held setup stays
            return;
        }
        held_ = setup_of(bytes_of(payload), variant_.inputs);
        status_ &= ~status_rejected;
    }

    // The positions from the count on are not measured in a stream, but a
    // single record measures them: each holds its own number in range 0.
    void check_free_positions(const Setup& setup) const {
        for (unsigned p = setup.count; p < variant_.inputs; ++p)
            if (setup.input[p] != p || setup.range[p] != 0)
                violation(variant_.type_name, "setup position %u (from the count %u on) holds input %u range %u", p,
                          setup.count, setup.input[p], setup.range[p]);
    }

    bool acceptable(const std::vector<uint8_t>& bytes) const {
        const Setup setup = setup_of(bytes, variant_.inputs);
        if (setup.count > variant_.inputs) return false;
        for (unsigned k = 0; k < setup.count; ++k)
            if (setup.input[k] >= variant_.inputs || setup.range[k] >= range_count) return false;
        if (setup.counter_flag[0] > 1 || setup.counter_flag[1] > 1 || setup.di_flag > 1) return false;
        return setup.timer != 0;
    }

    void measure_once(Time now) {
        std::vector<uint8_t> record;
        for (unsigned p = 0; p < variant_.inputs; ++p)
            put_word(record, measure(held_.input[p], held_.range[p], single_readings_, now));
        put_word(record, counters_[0]);
        put_word(record, counters_[1]);
        record.push_back(digital_inputs_);
        ++single_readings_;
        send_reply(request_measure, nibbles_of(record), now + std::chrono::microseconds(sequence_us(held_)));
    }

    void send_reply(uint8_t command, const std::vector<uint8_t>& payload, Time ready) {
        if (drop_next_reply_) {
            drop_next_reply_ = false;
            return;
        }
        const size_t length = payload.size();
        Reply reply{ready,
                    {command, static_cast<uint8_t>(length & 0x0F), static_cast<uint8_t>(length >> 4 & 0x0F),
                     static_cast<uint8_t>(length >> 8 & 0x0F), static_cast<uint8_t>(length >> 12 & 0x0F)}};
        reply.bytes.insert(reply.bytes.end(), payload.begin(), payload.end());
        if (wrong_next_reply_) {
            reply.bytes[0] ^= 0x01;
            wrong_next_reply_ = false;
        }
        if (cut_next_reply_) {
            reply.bytes.resize(std::min(reply.bytes.size(), *cut_next_reply_));
            cut_next_reply_.reset();
        }
        if (delay_next_reply_) {
            reply.ready += *delay_next_reply_;
            delay_next_reply_.reset();
        }
        replies_.push_back(std::move(reply));
    }

    // ---- values

    uint16_t measure(unsigned input, unsigned range, uint64_t index, Time when) const {
        switch (values_) {
        case Values::fixed:
            return codes_[input & 0x0F];
        case Values::self_describing:
            return static_cast<uint16_t>((input & 0x0F) << 12 | (index & 0xFFF));
        case Values::demo: {
            // A sine of 1 V at (input + 1) Hz, offset binary over the range.
            const double seconds = std::chrono::duration<double>(when - epoch_).count();
            const double volts = std::sin(2 * std::numbers::pi * (input + 1) * seconds);
            const double scale = range_full_scale[std::min(range, range_count - 1)];
            const double code = std::round(mid_code + volts / scale * mid_code);
            return static_cast<uint16_t>(std::clamp(code, 0.0, 65535.0));
        }
        }
        return mid_code;
    }

    // ---- the stream

    void start_stream(Time now) {
        if (streaming_) return;
        streaming_ = true;
        streamed_ = held_;
        stream_start_ = now;
        quiet_from_.reset();
        if (mute_next_stream_) quiet_from_ = now;
        mute_next_stream_ = false;
        period_ns_ = static_cast<int64_t>(streamed_.timer) * timer_tick_ns;
        // Ticks that arrive while a sequence runs are skipped.
        const int64_t sequence_ns = sequence_us(streamed_) * 1000;
        ticks_per_record_ = std::max<int64_t>(1, (sequence_ns + period_ns_ - 1) / period_ns_);
        next_record_ = 0;
        status_ &= ~status_overflow;
    }

    // Record n is due at the (1 + n * ticks_per_record)-th tick after the start.
    Time record_due(uint64_t record) const {
        return stream_start_ + std::chrono::nanoseconds(period_ns_ * (1 + static_cast<int64_t>(record) * ticks_per_record_));
    }

    // Produces the records due until limit: into the host's queue while a
    // handle is open and they fit, else lost (flagged as an overflow when
    // flag_losses).
    void produce_records(Time limit, ModulePorts* ports, bool flag_losses) {
        // A muted stream sends nothing more, and its counters stand still.
        if (quiet_from_ && limit > *quiet_from_) limit = *quiet_from_;
        if (!streaming_ || limit < stream_start_) return;
        const int64_t ticks = nanoseconds(limit - stream_start_) / period_ns_;
        if (ticks < 1) return;
        if (ticks_per_record_ > 1 && ticks >= 2) status_ |= status_overflow;
        const uint64_t due_until = static_cast<uint64_t>((ticks - 1) / ticks_per_record_) + 1;
        if (due_until <= next_record_) return;
        uint64_t due = due_until - next_record_;
        const size_t size = record_size(streamed_);
        if (ports && open_ && ports->is_open(0)) {
            // Bytes on their way take their room in the queue already.
            const size_t space = ports->space(0) - std::min(ports->space(0), bytes_on_their_way());
            const uint64_t room = size > 0 ? space / size : due;
            const uint64_t fit = std::min(due, room);
            out_.clear();
            for (uint64_t i = 0; i < fit; ++i) append_record();
            send(out_.data(), out_.size(), *ports);
            due -= fit;
        }
        if (due == 0) return;
        // Lost records still count, and still advance the counters.
        if (flag_losses) status_ |= status_overflow;
        next_record_ += due;
        for (uint16_t& counter : counters_) counter = static_cast<uint16_t>(counter + due);
    }

    // ---- delivery

    // To the host's queue, or with splits on (or split bytes still on their
    // way) to the bytes of this look.
    void send(const uint8_t* bytes, size_t count, ModulePorts& ports) {
        if (!splitter_ && in_flight_.empty()) ports.deliver(0, bytes, count);
        else emitted_.insert(emitted_.end(), bytes, bytes + count);
    }

    // What one look produced is cut at a random byte: the head lands now, the
    // rest split_delay_looks looks or the latency timer later, so the host
    // sees records and replies in pieces. Nothing overtakes bytes on their way.
    void end_look(Time now, ModulePorts& ports) {
        if (emitted_.empty()) return;
        size_t head = 0;
        if (in_flight_.empty()) {
            head = splitter_ ? std::uniform_int_distribution<size_t>(0, emitted_.size())(*splitter_) : emitted_.size();
            ports.deliver(0, emitted_.data(), head);
        }
        if (head < emitted_.size()) {
            in_flight_.push_back({looks_ + split_delay_looks, now + latency_,
                                  std::vector<uint8_t>(emitted_.begin() + static_cast<std::ptrdiff_t>(head), emitted_.end())});
        }
        emitted_.clear();
    }

    // In order: a piece lands with all before it.
    void land(Time now, ModulePorts& ports) {
        size_t landing = 0;
        for (size_t i = 0; i < in_flight_.size(); ++i)
            if (in_flight_[i].lands <= looks_ || in_flight_[i].sent_by <= now) landing = i + 1;
        for (; landing > 0; --landing) {
            if (open_ && ports.is_open(0)) ports.deliver(0, in_flight_.front().bytes.data(), in_flight_.front().bytes.size());
            in_flight_.pop_front();
        }
    }

    size_t bytes_on_their_way() const {
        size_t total = emitted_.size();
        for (const InFlight& piece : in_flight_) total += piece.bytes.size();
        return total;
    }

    void append_record() {
        const Time when = record_due(next_record_);
        for (unsigned k = 0; k < streamed_.count; ++k)
            put_word(out_, measure(streamed_.input[k], streamed_.range[k], next_record_, when));
        for (unsigned c = 0; c < 2; ++c)
            if (streamed_.counter_flag[c]) put_word(out_, counters_[c]);
        if (streamed_.di_flag) {
            out_.push_back(digital_inputs_);
            out_.push_back(0);
        }
        for (uint16_t& counter : counters_) ++counter;
        ++next_record_;
    }

    const Variant& variant_;
    Setup held_;
    Values values_;
    const Time epoch_;
    std::array<uint16_t, 16> codes_{};
    uint8_t digital_inputs_ = 0;
    uint8_t output_ = 0;
    std::array<uint16_t, 2> counters_{};
    uint32_t status_ = 0;
    bool open_ = false;

    std::vector<uint8_t> request_; // the request being received
    uint64_t dropped_requests_ = 0;
    uint64_t single_readings_ = 0;
    std::deque<Reply> replies_;

    bool streaming_ = false;
    Setup streamed_;
    Time stream_start_{};
    int64_t period_ns_ = 1;
    int64_t ticks_per_record_ = 1;
    uint64_t next_record_ = 0;
    std::vector<uint8_t> out_;
    // Set: no record due after it is sent (the stream went quiet without a word).
    std::optional<Time> quiet_from_;
    bool mute_next_stream_ = false;

    struct InFlight {
        uint64_t lands; // at this look
        Time sent_by;   // at the latest
        std::vector<uint8_t> bytes;
    };
    Clock::duration latency_ = std::chrono::milliseconds(default_latency_ms);
    uint64_t looks_ = 0;
    unsigned split_seed_ = 0;
    std::optional<std::mt19937> splitter_;
    std::vector<uint8_t> emitted_; // during this look
    std::deque<InFlight> in_flight_;

    bool drop_next_reply_ = false;
    bool wrong_next_reply_ = false;
    std::optional<size_t> cut_next_reply_;
    std::optional<Clock::duration> delay_next_reply_;
    bool reject_next_setup_ = false;
    unsigned alter_next_readback_ = 0;
};

std::unique_ptr<ModuleModel> create(const Variant& variant, const ModuleSetup& setup) {
    if (setup.interfaces_listed > 1) refuse(ZK_SIM_REFUSED, "model %s has one interface", variant.model);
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
