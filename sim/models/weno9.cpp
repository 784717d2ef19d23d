/*
 * Simulates the WENO-9322 acquisition module as a ModuleModel with a control interface and a data
 * interface. On the control interface, RequestReader builds requests byte by byte. answer()
 * carries each one out against the register cells and queues a Reply stamped with the model time
 * it is due. On the data interface, a DataStream started through register 40 produces blocks.
 * Every host entry point first converts host time to model time with clock_ and calls run_to,
 * which delivers due replies in queue order and advances the stream. Link state changes are
 * recorded only after settling, so elapsed time runs under the old state; fault knobs set through
 * set() are spent once by send_reply.
 */
#include "models/weno9.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "hardware.h"
#include "models/weno9_kx4.h"
#include "models/weno9_stream.h"
#include "module_clock.h"
#include "numbers.h"
#include "refusal.h"
#include "zorek_outside/ftd2xx.h"
#include "zorek_sim/control.h"

namespace sim {

namespace {

using namespace weno9;

constexpr const char* model_name = "weno-9322";
constexpr const char* type_name = "WENO-9322";
// Reported by vendor_id and product_id so the hardware layer can match the module.
constexpr uint16_t maker_vendor = 0xB3C0;
constexpr uint16_t weno9322_product = 0x919F;

constexpr unsigned control_interface = 0;
constexpr unsigned data_interface = 1;
// Serials are the interface key before the module's serial.
constexpr const char* interface_keys[] = {"930", "931"};
// Serves both as the host queue capacity and as the largest single transfer on the data interface.
constexpr size_t data_queue_bytes = 1024 * 1024;

// Registers, by address.
constexpr uint8_t reg_digital_inputs = 0;   // read 1
constexpr uint8_t reg_digital_outputs = 1;  // write 1
constexpr uint8_t reg_range_first = 16;     // write 1 each, inputs 0-3
constexpr uint8_t reg_input_mask = 24;      // write 1
constexpr uint8_t reg_divider = 32;         // write 1
constexpr uint8_t reg_stream = 40;          // write 1
constexpr uint8_t reg_status = 41;          // read 1
constexpr uint8_t reg_single_reading = 64;  // read up to 8
constexpr uint8_t reg_take_reading = 80;    // write 1
constexpr uint8_t reg_counter0 = 224;       // write 1: latch; read up to 4
constexpr uint8_t reg_counter1 = 228;       // read up to 4

constexpr uint8_t stream_stop = 0;
constexpr uint8_t stream_run = 1;
constexpr uint8_t command_go = 1; // what 80 and 224 take
constexpr uint8_t outputs_mask = 0x03;
constexpr uint8_t inputs_mask = 0x0F;
constexpr uint8_t status_running = 0x01;
constexpr uint8_t status_dropped = 0x02;
constexpr size_t counter_bytes = 4;
// One 16-bit little-endian word per input; take_single_reading writes input i to bytes 2i and
// 2i+1.
constexpr size_t single_reading_bytes = 2 * input_count;

// The information block: product code, then the largest request at byte 4.
constexpr std::array<uint8_t, 16> information_block{0x22, 0x93, 0x01, 0x00, longest_request, 0x00};
// device_text pads or cuts each line to 16 characters, so the text is 8 × 16 = 128 characters, and
// 256 bytes once nibble-encoded.
constexpr size_t text_line = 16;
constexpr size_t text_lines = 8;
constexpr const char* firmware_line = "FW 1.0";

// Loaded by the constructor; the options and the "counter0"/"counter1" keys overwrite them.
constexpr uint32_t default_counters[2] = {0x12345678, 0x9ABCDEF0};
// Once this many entries are held, write_register drops the oldest before appending.
constexpr size_t write_log_size = 4096;
constexpr uint8_t garbage_byte = 0x55; // never a frame byte
// Upper bound for the reply_garbage knob.
constexpr size_t most_garbage = 64;
// Bound checked by milliseconds_ns, so reply_late_ms and stall_ms accept 0 to 60000 ms.
constexpr double longest_wait_ms = 60000;
// block_number accepts -1 up to this value, the range a 4-byte block number can take.
constexpr int64_t largest_block_number = 0xFFFFFFFF;

// Formats into a 200-byte buffer, so vsnprintf truncates longer text. It prefixes the type name
// and reports to the hardware's violation list, passing along the abort_on_violation setting.
__attribute__((format(printf, 1, 2))) void violation(const char* format, ...) {
    char reason[200];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(reason, sizeof reason, format, arguments);
    va_end(arguments);
    Hardware& hardware = Hardware::get();
    hardware.violations.report(std::string(type_name) + ": " + reason, hardware.settings.abort_on_violation());
}

// checked_real bounds ms to 0..60000, then the value is scaled to nanoseconds; for example, 2.5 ms
// gives 2500000 ns.
int64_t milliseconds_ns(double ms, const char* what) {
    return int64_t(checked_real(ms, 0, longest_wait_ms, what) * 1e6);
}

// Maps option text to Values, whose order matches the 0/1/2 accepted by the "values" key; any
// other text is refused.
Values values_of(const std::string& text) {
    if (text == "fixed") return Values::fixed;
    if (text == "self-describing") return Values::self_describing;
    if (text == "demo") return Values::demo;
    refuse(ZK_SIM_REFUSED, "values of model %s are fixed, self-describing or demo, not '%s'", model_name, text.c_str());
}

// The number after a key's stem ("code3" -> 3), refused above max.
std::optional<uint32_t> index_of(std::string_view key, std::string_view stem, uint32_t max) {
    // A key no longer than the stem cannot match, so "code" alone is not an indexed key.
    if (key.size() <= stem.size() || key.substr(0, stem.size()) != stem) return std::nullopt;
    const std::string digits(key.substr(stem.size()));
    // Non-digit suffixes yield nullopt so the caller moves on to its other keys; "code3" yields
    // digits "3", "codeX" yields nullopt.
    if (digits.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    return parse_number(digits, max, std::string(stem).c_str());
}

// A reply waiting in replies_ until model time reaches ready, then delivered on the control
// interface.
struct Reply {
    int64_t ready; // model time
    std::vector<uint8_t> bytes;
};

class Weno9322 : public ModuleModel {
public:
    // Model time starts from the host's present; counters start at the defaults.
    Weno9322() : clock_(Clock::now()) {
        counters_ = {default_counters[0], default_counters[1]};
    }

    unsigned interface_count() const override { return 2; }
    uint16_t vendor_id() const override { return maker_vendor; }
    uint16_t product_id() const override { return weno9322_product; }
    std::string description() const override { return type_name; }
    // Only the data interface gets the 1 MiB queue; the control interface keeps the base capacity.
    size_t queue_capacity(unsigned interface) const override {
        return interface == data_interface ? data_queue_bytes : ModuleModel::queue_capacity(interface);
    }
    // The data interface is read many blocks at a time.
    uint32_t largest_transfer(unsigned interface) const override {
        return interface == data_interface ? uint32_t(data_queue_bytes) : ModuleModel::largest_transfer(interface);
    }

    // Although const, it stores the module serial in mutable serial_ for device_text; for example,
    // interface 1 of a module with serial "ABC" is named "931ABC".
    std::string interface_serial(unsigned interface, const std::string& module_serial) const override {
        // The hardware names the interfaces once, as it adds the module: the
        // module's serial is what its text reports.
        serial_ = module_serial;
        return interface_keys[interface] + module_serial;
    }

    // Keeps ports for later deliveries, then runs the model to the converted time.
    void advance(Time now, ModulePorts& ports) override {
        ports_ = &ports;
        run_to(clock_.at(now));
    }

    // On the data interface, the answer comes from the stream only while the link is usable. On
    // the control interface, it is the front reply's ready time, because replies leave strictly in
    // queue order. Either answer is converted back to host time.
    std::optional<Time> output_due(unsigned interface, size_t wanted) const override {
        const int64_t now = clock_.now_ns();
        std::optional<int64_t> due;
        if (interface == data_interface) {
            if (!link_usable()) return std::nullopt; // nothing reaches the host
            due = stream_.output_due(wanted, now);
        }
        else if (!replies_.empty()) due = replies_.front().ready;
        if (!due) return std::nullopt;
        return clock_.host_time(*due);
    }

    size_t write(unsigned interface, const uint8_t* bytes, size_t count, Time now, ModulePorts& ports) override {
        ports_ = &ports;
        // Running to t before parsing means each request sees the register and stream state of the
        // present.
        const int64_t t = clock_.at(now);
        run_to(t);
        if (interface == data_interface) {
            // The FIFO interface only sends.
            if (count > 0) violation("%zu bytes written to the data interface", count);
            return count;
        }
        // Requests may span writes; each one completed inside this write is answered at the same
        // model time t.
        for (size_t i = 0; i < count; ++i) {
            bool stray = false;
            if (const std::optional<Parsed> parsed = reader_.take(bytes[i], stray)) answer(*parsed, t);
            if (stray) violation("stray byte 0x%02X outside a request", bytes[i]);
        }
        // A reply with no lateness has ready equal to t, so this second pass delivers it within
        // this same write.
        run_to(t); // replies due at once go at once
        return count;
    }

    void opened(unsigned interface, Time now) override {
        // Settles first so time up to now runs with the handle still closed, then opens.
        settle(now);
        if (interface == data_interface) data_open_ = true;
    }

    void closed(unsigned interface, Time now) override {
        if (interface != data_interface) return;
        // The handle's queue is gone already: what is due now has nowhere to go.
        data_open_ = false;
        settle(now);
        stream_.discard_fifo();
    }

    // Only the data interface matters, since link_usable tests its bit mode; time up to now runs
    // under the previous mode.
    void bit_mode_changed(unsigned interface, uint8_t, uint8_t mode) override {
        if (interface != data_interface) return;
        settle(Clock::now());
        bit_mode_ = mode;
    }

    // run_to compares flow_ with FT_FLOW_RTS_CTS, so the old flow control governs the settled
    // interval.
    void flow_control_changed(unsigned interface, uint16_t flow, uint8_t, uint8_t) override {
        if (interface != data_interface) return;
        settle(Clock::now());
        flow_ = flow;
    }

    // Each key's value is range-checked by checked_whole before being stored; an unmatched key
    // goes to the base model.
    void set(std::string_view key, double value) override {
        const std::string name(key);
        const char* what = name.c_str();
        if (key == "values") {
            // 0, 1 and 2 are fixed, self-describing and demo, in enum order.
            signals_.values = static_cast<Values>(checked_whole(value, 0, 2, what));
        } else if (const auto input = index_of(key, "code", input_count - 1)) {
            signals_.codes[*input] = static_cast<uint16_t>(checked_whole(value, 0, 0xFFFF, what));
        } else if (key == "di") {
            digital_inputs_ = static_cast<uint8_t>(checked_whole(value, 0, inputs_mask, what));
        } else if (key == "counter0" || key == "counter1") {
            // The key's last character, '0' or '1', selects the counter.
            counters_[key.back() - '0'] = static_cast<uint32_t>(checked_whole(value, 0, UINT32_MAX, what));
        } else if (key == "stream_left_running") {
            leave_stream_running(checked_whole(value, 0, 1, what) != 0);
        } else if (clock_.set(key, value)) {
        } else if (key == "register_writes") {
            // Only 0 is accepted: setting the key clears the log, it cannot set a count.
            checked_whole(value, 0, 0, "register_writes (set to clear)");
            write_log_.clear();
        } else if (key == "reply_missing") {
            reply_missing_ = checked_whole(value, 0, 1, what) != 0;
        } else if (key == "reply_late_ms") {
            reply_late_ns_ = milliseconds_ns(value, what);
        } else if (key == "reply_cut_after") {
            reply_cut_after_ = size_t(checked_whole(value, 0, 0xFFFF, what));
        } else if (key == "reply_bad_checksum") {
            reply_bad_checksum_ = checked_whole(value, 0, 1, what) != 0;
        } else if (key == "reply_garbage") {
            reply_garbage_ = size_t(checked_whole(value, 0, most_garbage, what));
        } else if (key == "reply_error_type") {
            reply_error_type_ = static_cast<uint8_t>(checked_whole(value, 0, 0xFF, what));
        } else if (key == "reply_error_index") {
            reply_error_index_ = static_cast<uint16_t>(checked_whole(value, 0, 0xFFFF, what));
        } else if (key == "corrupt_block") {
            // -1 becomes nullopt through block_number, clearing the knob.
            stream_.corrupt_block(block_number(value, what));
        } else if (key == "drop_block") {
            stream_.drop_block(block_number(value, what));
        } else if (key == "stall_ms") {
            // The stall ends at an absolute model time: the present plus the given milliseconds.
            stream_.stall_until(clock_.now_ns() + milliseconds_ns(value, what));
        } else {
            ModuleModel::set(key, value);
        }
    }

    double get(std::string_view key) const override {
        if (key == "values") return static_cast<double>(signals_.values);
        if (const auto input = index_of(key, "code", input_count - 1)) return signals_.codes[*input];
        if (key == "di") return digital_inputs_;
        if (key == "counter0" || key == "counter1") return counters_[key.back() - '0'];
        // Both keys read the same running state.
        if (key == "stream_left_running" || key == "streaming") return stream_.running() ? 1 : 0;
        if (key == "manual_clock") return clock_.manual() ? 1 : 0;
        if (key == "clock_scale") return clock_.scale();
        if (key == "module_time_us") return double(clock_.now_ns()) / 1000;
        if (key == "do") return digital_outputs_;
        // Computed directly, so unlike a register 41 read it leaves the dropped bit set.
        if (key == "status") return status();
        if (key == "register_writes") return double(write_log_.size());
        if (const auto entry = index_of(key, "register_write", UINT32_MAX)) {
            // With 3 writes held, "register_write3" and above are refused.
            if (*entry >= write_log_.size())
                refuse(ZK_SIM_REFUSED, "register_write%u: %zu writes are held", *entry, write_log_.size());
            // Entries pack address << 8 | value; writing 5 to register 32 reads back 8197.
            return write_log_[*entry];
        }
        if (key == "refused_requests") return double(refused_requests_);
        if (key == "blocks_produced") return double(stream_.produced());
        if (key == "blocks_delivered") return double(stream_.delivered());
        if (key == "blocks_dropped") return double(stream_.dropped());
        return ModuleModel::get(key);
    }

    // Options arrive as text and are parsed here once, from create_weno9322; unknown names are
    // refused.
    void apply_options(const Options& options) {
        for (const auto& [name, value] : options) {
            if (name == "values") signals_.values = values_of(value);
            else if (name == "di") digital_inputs_ = static_cast<uint8_t>(parse_number(value, inputs_mask, "di"));
            else if (name == "counter0" || name == "counter1")
                counters_[name.back() - '0'] = parse_number(value, UINT32_MAX, name.c_str());
            else if (name == "stream_left_running") leave_stream_running(parse_number(value, 1, name.c_str()) != 0);
            else refuse(ZK_SIM_REFUSED, "unknown option '%s' of model %s", name.c_str(), model_name);
        }
    }

private:
    // ---- time

    void run_to(int64_t t) {
        // The loop stops at the first reply not yet due. A late reply therefore holds back every
        // reply queued after it.
        while (!replies_.empty() && replies_.front().ready <= t) {
            // Nothing overtakes a late reply.
            if (ports_) ports_->deliver(control_interface, replies_.front().bytes.data(), replies_.front().bytes.size());
            replies_.pop_front();
        }
        // The link description is rebuilt each time from current ports, usability and whether flow
        // is RTS/CTS.
        stream_.run_to(t, DataLink{ports_, data_interface, link_usable(), flow_ == FT_FLOW_RTS_CTS}, signals_);
        // The dropped flag stays set until register 41 is read successfully.
        if (stream_.take_overflow()) blocks_dropped_ = true;
    }

    // Blocks can reach the host only with the data handle open and the synchronous FIFO bit mode
    // set.
    bool link_usable() const { return data_open_ && bit_mode_ == FT_BITMODE_SYNC_FIFO; }

    // Brings the model to now under the link state before a change.
    void settle(Time now) { run_to(clock_.at(now)); }

    // ---- requests

    void answer(const Parsed& parsed, int64_t t) {
        // Parse errors bypass the registers and go straight to an error reply.
        if (parsed.error) return refuse_request(*parsed.error, t);
        const Request& request = *parsed.request;
        std::vector<uint8_t> content;
        switch (request.type) {
        case type_read: {
            std::vector<uint8_t> data;
            // Read replies carry only the nibble-encoded data, while information and text replies
            // put their type byte first; write replies are empty.
            if (!read_register(request.address, request.count, data))
                return refuse_request({request.number, error_refused, request.address}, t);
            push_nibbles(content, data.data(), data.size(), data_tag);
            break;
        }
        case type_write:
            if (!write_register(request.address, request.data, t))
                return refuse_request({request.number, error_refused, request.address}, t);
            break;
        case type_information:
            content.push_back(type_information);
            push_nibbles(content, information_block.data(), information_block.size(), data_tag);
            break;
        case type_text: {
            content.push_back(type_text);
            const std::string text = device_text();
            push_nibbles(content, reinterpret_cast<const uint8_t*>(text.data()), text.size(), data_tag);
            break;
        }
        }
        send_reply(request.number, content, t);
    }

    // Counted and reported as a violation; the error reply still passes through send_reply, so
    // pending knobs apply to it. Errors injected by the knob are not counted here.
    void refuse_request(const RequestError& error, int64_t t) {
        ++refused_requests_;
        violation("request refused with error type %u index %u", unsigned(error.type), unsigned(error.index));
        send_reply(error.number, error_content(error.type, error.index), t);
    }

    // Eight lines of sixteen characters.
    std::string device_text() const {
        const std::string lines[] = {type_name, "SN " + serial_, firmware_line};
        std::string text;
        for (size_t line = 0; line < text_lines; ++line) {
            std::string piece = line < std::size(lines) ? lines[line] : "";
            // Pads with spaces or truncates to 16; "SN 12345" gains eight spaces.
            piece.resize(text_line, ' ');
            text += piece;
        }
        return text;
    }

    // The reply knobs act here, once each; the request took effect already.
    void send_reply(uint8_t number, std::vector<uint8_t> content, int64_t t) {
        // The injected error replaces whatever content the request produced; resetting the type
        // makes it one-shot.
        if (reply_error_type_) {
            content = error_content(reply_error_type_, reply_error_index_);
            reply_error_type_ = 0;
        }
        // An offset of 1 is added to the sum, making the checksum one too high.
        Reply reply{t, reply_packet(number, content, reply_bad_checksum_ ? 1 : 0)};
        reply_bad_checksum_ = false;
        reply.bytes.insert(reply.bytes.begin(), reply_garbage_, garbage_byte);
        reply_garbage_ = 0;
        // The cut applies after garbage is prepended, so it counts garbage bytes: 10 garbage bytes
        // with a cut of 4 send only 4 garbage bytes.
        if (reply_cut_after_) reply.bytes.resize(std::min(reply.bytes.size(), *reply_cut_after_));
        reply_cut_after_.reset();
        reply.ready += reply_late_ns_;
        reply_late_ns_ = 0;
        // All other knobs are already spent by this point, and the reply is dropped without being
        // queued.
        if (reply_missing_) {
            reply_missing_ = false;
            return;
        }
        replies_.push_back(std::move(reply));
    }

    // ---- registers

    uint8_t status() const {
        // Bit 0 shows the stream is running, bit 1 that blocks were dropped.
        return static_cast<uint8_t>((stream_.running() ? status_running : 0) | (blocks_dropped_ ? status_dropped : 0));
    }

    // An access starts at a register and stays inside it.
    bool read_register(uint8_t address, size_t count, std::vector<uint8_t>& data) {
        // Refuses a count beyond the register's width, else appends the low count bytes; counter
        // 0x12345678 read with count 2 yields 78 56.
        const auto little_endian = [&](uint32_t value, size_t size) {
            if (count > size) return false;
            for (size_t i = 0; i < count; ++i) data.push_back(static_cast<uint8_t>(value >> (8 * i)));
            return true;
        };
        switch (address) {
        case reg_digital_inputs:
            return little_endian(digital_inputs_, 1);
        case reg_status: {
            if (!little_endian(status(), 1)) return false;
            // Cleared only after a successful read; an oversize read leaves the flag set.
            blocks_dropped_ = false; // cleared by the read
            return true;
        }
        case reg_single_reading:
            // Returns the first count bytes of the last conversion, up to all eight.
            if (count > single_reading_bytes) return false;
            data.assign(single_reading_.begin(), single_reading_.begin() + static_cast<std::ptrdiff_t>(count));
            return true;
        case reg_counter0:
            // Counters read the values last latched by writing 1 to 224, not the live ones.
            return little_endian(latched_counters_[0], counter_bytes);
        case reg_counter1:
            return little_endian(latched_counters_[1], counter_bytes);
        default:
            return false;
        }
    }

    bool write_register(uint8_t address, const std::vector<uint8_t>& data, int64_t t) {
        // Any multi-byte write is refused before the address is examined.
        if (data.size() != 1) return false; // every writable cell is one byte
        const uint8_t value = data[0];
        switch (address) {
        case reg_digital_outputs:
            digital_outputs_ = value & outputs_mask;
            break;
        case reg_range_first:
        case reg_range_first + 1:
        case reg_range_first + 2:
        case reg_range_first + 3:
            // A range code must be below range_count.
            if (value >= range_count) return false;
            ranges_[address - reg_range_first] = value;
            break;
        case reg_input_mask:
            // Mask bits above the four inputs are refused.
            if (value & ~inputs_mask) return false;
            input_mask_ = value;
            break;
        case reg_divider:
            divider_ = value;
            break;
        case reg_stream:
            if (value == stream_run) {
                // A zero mask is refused. While already running, the write is accepted and logged
                // but changes nothing; otherwise the stream latches mask, divider and ranges at t.
                if (input_mask_ == 0) return false;
                if (!stream_.running()) stream_.start(t, {input_mask_, divider_, ranges_});
            } else if (value == stream_stop) {
                stream_.stop();
            } else {
                return false;
            }
            break;
        case reg_take_reading:
            if (value != command_go) return false;
            take_single_reading(t);
            break;
        case reg_counter0:
            if (value != command_go) return false;
            latched_counters_ = counters_;
            break;
        default:
            return false;
        }
        // Only accepted writes reach the log; when it is full, the oldest entry is discarded.
        if (write_log_.size() == write_log_size) write_log_.pop_front();
        write_log_.push_back(uint32_t(address) << 8 | value);
        return true;
    }

    void take_single_reading(int64_t t) {
        for (unsigned input = 0; input < input_count; ++input) {
            // The count of earlier single readings serves as n, the frame index that
            // self-describing codes use.
            const uint16_t code = signals_.code(input, ranges_[input], single_readings_, t);
            single_reading_[2 * input] = static_cast<uint8_t>(code);
            single_reading_[2 * input + 1] = static_cast<uint8_t>(code >> 8);
        }
        ++single_readings_;
    }

    // As a program that ended without stopping the stream left it.
    void leave_stream_running(bool running) {
        // With the mask register still 0, all four inputs are streamed, starting from the present
        // model time.
        if (!running) return stream_.stop();
        if (stream_.running()) return;
        stream_.start(clock_.now_ns(), {input_mask_ ? input_mask_ : inputs_mask, divider_, ranges_});
    }

    // -1 maps to nullopt, meaning no block is targeted.
    static std::optional<uint64_t> block_number(double value, const char* what) {
        const int64_t k = checked_whole(value, -1, largest_block_number, what);
        return k < 0 ? std::nullopt : std::optional<uint64_t>(uint64_t(k));
    }

    ModuleClock clock_;
    ModulePorts* ports_ = nullptr; // the module holding this model, from its first call
    // Mutable because interface_serial, a const method, records it.
    mutable std::string serial_;
    Signals signals_;

    uint8_t digital_inputs_ = 0;
    uint8_t digital_outputs_ = 0;
    std::array<uint8_t, input_count> ranges_{};
    uint8_t input_mask_ = 0;
    uint8_t divider_ = 0;
    // Set by stream overflow in run_to, cleared by reading register 41.
    bool blocks_dropped_ = false;
    std::array<uint8_t, single_reading_bytes> single_reading_{};
    // Counts conversions triggered through register 80.
    uint64_t single_readings_ = 0;
    std::array<uint32_t, 2> counters_{};
    // Snapshot taken on a 224 write; register reads see only this copy.
    std::array<uint32_t, 2> latched_counters_{};

    RequestReader reader_;
    // Ready times can fall out of order through reply_late_ms, but run_to delivers strictly from
    // the front.
    std::deque<Reply> replies_;
    std::deque<uint32_t> write_log_;
    uint64_t refused_requests_ = 0;

    DataStream stream_;
    bool data_open_ = false;
    uint8_t bit_mode_ = 0;
    uint16_t flow_ = 0;

    // Fault knobs, each consumed and reset by the next send_reply.
    bool reply_missing_ = false;
    int64_t reply_late_ns_ = 0;
    std::optional<size_t> reply_cut_after_;
    bool reply_bad_checksum_ = false;
    size_t reply_garbage_ = 0;
    uint8_t reply_error_type_ = 0;
    uint16_t reply_error_index_ = 0;
};

} // namespace

// A listed interface count of 0 or 2 is accepted, anything else is refused; the options are then
// applied to the new model.
std::unique_ptr<ModuleModel> create_weno9322(const ModuleSetup& setup) {
    if (setup.interfaces_listed != 0 && setup.interfaces_listed != 2)
        refuse(ZK_SIM_REFUSED, "model %s has two interfaces, not %u", model_name, setup.interfaces_listed);
    auto model = std::make_unique<Weno9322>();
    model->apply_options(setup.options);
    return model;
}

} // namespace sim
