// The WENO-82 module's requests and replies: the command byte, four length
// nibbles and a payload of nibbles, in both directions.
#include <algorithm>
#include <cmath>
#include <string>

#include "models/weno82_model.h"


namespace sim::weno82 {

size_t setup_size(unsigned positions) { return 16 + positions; }

// Fields go out in wire order, and all `positions` channel bytes are written whatever the count,
// so positions past the count travel too. A channel byte packs the range into the high nibble:
// input 5 in range 2 becomes 0x25.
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

// Reads the layout setup_bytes writes, with no bounds check: bytes must hold at least
// setup_size(positions) bytes, so callers check the length first.
Setup setup_of(const std::vector<uint8_t>& bytes, unsigned positions) {
    Setup setup;
    size_t at = 0;
    setup.count = bytes[at++];
    for (unsigned p = 0; p < positions; ++p, ++at) {
        setup.input[p] = bytes[at] & 0x0F;
        setup.range[p] = bytes[at] >> 4;
    }
    // Little-endian: 0x20 then 0x03 gives a timer of 800.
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

// Each position measures its own input in range 0, with the count at its largest.
// check_free_positions expects the same for positions past the count.
Setup power_up_setup(unsigned positions) {
    Setup setup;
    setup.count = positions;
    for (unsigned p = 0; p < positions; ++p) setup.input[p] = static_cast<uint8_t>(p);
    return setup;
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

// Pairs nibbles low first, so 0x0A, 0x03 gives 0x3A. An odd trailing nibble is ignored.
std::vector<uint8_t> bytes_of(const std::vector<uint8_t>& nibbles) {
    std::vector<uint8_t> bytes(nibbles.size() / 2);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(nibbles[2 * i] | nibbles[2 * i + 1] << 4);
    return bytes;
}

// The length nibbles are taken low first: 0, 3, 0, 0 gives 48 payload nibbles. Call this only once
// all five header bytes are in request_.
size_t Weno82::payload_length() const {
    return request_[1] + 16u * request_[2] + 256u * request_[3] + 4096u * request_[4];
}

// Bytes arrive one at a time in three states. An empty request_ waits for a command byte, fewer
// than five bytes means a header is being read, and anything more is the payload.
void Weno82::take_byte(uint8_t byte, int64_t t) {
    if (request_.empty()) {
        if (byte >= first_request_byte) request_.push_back(byte);
        else violation(variant_.type_name, "stray byte 0x%02X between requests", byte);
        return;
    }
    if (request_.size() < header_size) {
        if (byte > largest_nibble) {
            // Not a length: the header is broken, and this byte may begin the next request.
            drop_request(request_[0], "its header breaks off");
            // request_ is now empty, so the byte is judged again as a possible command. The
            // recursion goes only one level deep.
            take_byte(byte, t);
            return;
        }
        request_.push_back(byte);
        // A zero-length request must finish here on its fifth byte, because the payload branch
        // below never runs for it.
        if (request_.size() == header_size && payload_length() == 0) finish_request(t);
        return;
    }
    // Payload bytes are not checked one by one. finish_request rejects the whole request if any of
    // them is above 0x0F.
    request_.push_back(byte);
    if (request_.size() == header_size + payload_length()) finish_request(t);
}

void Weno82::drop_request(uint8_t command, const char* why) {
    ++dropped_requests_;
    request_.clear();
    violation(variant_.type_name, "request 0x%02X dropped: %s", command, why);
}

// request_ is cleared before dispatch, so a handler may reply or drop without leftovers. Every
// reply is ready at t, except a measurement, which is ready after one sequence.
void Weno82::finish_request(int64_t t) {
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
    // The type name is padded with spaces or cut to 12 characters, then the firmware version is
    // appended, giving 16 raw bytes. These are sent unencoded and may exceed 0x0F.
    case request_identity: {
        if (!length_is(0)) return wrong_length();
        std::string name = variant_.type_name;
        name.resize(identity_name_width, ' ');
        name += firmware_version;
        return send_reply(command, std::vector<uint8_t>(name.begin(), name.end()), t);
    }
    case request_status:
        if (!length_is(0)) return wrong_length();
        return send_reply(command, nibbles_of({static_cast<uint8_t>(status_), static_cast<uint8_t>(status_ >> 8),
                                               static_cast<uint8_t>(status_ >> 16),
                                               static_cast<uint8_t>(status_ >> 24)}),
                          t);
    // Eight nibbles make four bytes. Only bits 1 and 2 of the first byte are copied, and every
    // other status bit is kept: 0x06 sets both, 0x00 clears both.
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
        return send_reply(command, nibbles_of(read_back()), t);
    case request_write_setup:
        return write_setup(payload);
    case request_measure:
        if (!length_is(0)) return wrong_length();
        return measure_once(t);
    case request_start:
        if (!length_is(0)) return wrong_length();
        return start_stream(t);
    // Two bytes arrive, the port and then the value. Only port 0 exists, and only the value's low
    // bit is kept; other ports are silently ignored.
    case request_set_output: {
        if (!length_is(4)) return wrong_length();
        const std::vector<uint8_t> bytes = bytes_of(payload);
        if (bytes[0] == 0) output_ = bytes[1] & 1; // the only port
        return;
    }
    // Nibbles 1, 0, 4, 3, 2, 1 set counter 1 to 0x1234. A counter index of 2 or more is ignored
    // without a violation.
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

// The alteration is used once and then reset, whichever request consumes it.
std::vector<uint8_t> Weno82::read_back() {
    std::vector<uint8_t> bytes = setup_bytes(held_, variant_.inputs);
    const int alteration = alter_next_readback_;
    alter_next_readback_ = 0;
    if (alteration == 1) bytes[0] = static_cast<uint8_t>(bytes[0] + 1);
    // The count byte, the channel bytes and two timer bytes come before it. With 8 inputs, counter
    // 0's flag sits at index 11.
    if (alteration == 2) bytes[1 + variant_.inputs + 2] = 2; // counter 0's flag
    return bytes;
}

void Weno82::write_setup(const std::vector<uint8_t>& payload) {
    // The fault flag is consumed here, even when the setup would be rejected anyway.
    const bool forced = reject_next_setup_;
    reject_next_setup_ = false;
    // setup_of needs the full length, so the free-position check runs only on right-length
    // payloads. Setups rejected just after are still checked.
    if (payload.size() == 2 * setup_size(variant_.inputs)) check_free_positions(setup_of(bytes_of(payload), variant_.inputs));
    // Short-circuiting means acceptable only runs on a right-length payload. A setup sent while
    // streaming is rejected, so the stream keeps its copy in streamed_.
    if (forced || streaming_ || payload.size() != 2 * setup_size(variant_.inputs) || !acceptable(bytes_of(payload))) {
        status_ |= status_rejected; // the held setup stays
        return;
    }
    held_ = setup_of(bytes_of(payload), variant_.inputs);
    status_ &= ~status_rejected;
}

// The positions from the count on are not measured in a stream, but a
// single record measures them: each holds its own number in range 0.
void Weno82::check_free_positions(const Setup& setup) const {
    // Only reports; a setup that breaks this rule is still accepted if acceptable passes.
    for (unsigned p = setup.count; p < variant_.inputs; ++p)
        if (setup.input[p] != p || setup.range[p] != 0)
            violation(variant_.type_name, "setup position %u (from the count %u on) holds input %u range %u", p,
                      setup.count, setup.input[p], setup.range[p]);
}

bool Weno82::acceptable(const std::vector<uint8_t>& bytes) const {
    const Setup setup = setup_of(bytes, variant_.inputs);
    if (setup.count > variant_.inputs) return false;
    // Only positions below the count are checked, so free positions may hold any input and range
    // here.
    for (unsigned k = 0; k < setup.count; ++k)
        if (setup.input[k] >= variant_.inputs || setup.range[k] >= range_count) return false;
    if (setup.counter_flag[0] > 1 || setup.counter_flag[1] > 1 || setup.di_flag > 1) return false;
    // A zero timer would make period_ns_ zero, and the stream divides by that to count ticks.
    return setup.timer != 0;
}

// Every position is measured whatever the count, then both counters and one digital-input byte are
// added. With 8 inputs that is 21 bytes, sent as 42 nibbles. The reply is ready only after one
// sequence of the held setup.
void Weno82::measure_once(int64_t t) {
    std::vector<uint8_t> record;
    for (unsigned p = 0; p < variant_.inputs; ++p)
        put_word(record, measure(held_.input[p], held_.range[p], single_readings_, t));
    put_word(record, counters_[0]);
    put_word(record, counters_[1]);
    record.push_back(digital_inputs_);
    ++single_readings_;
    send_reply(request_measure, nibbles_of(record), t + sequence_us(held_) * 1000);
}

void Weno82::send_reply(uint8_t command, const std::vector<uint8_t>& payload, int64_t ready) {
    // The drop fault is checked first, so any wrong, cut or delay fault waits for the next reply
    // that is actually sent.
    if (drop_next_reply_) {
        drop_next_reply_ = false;
        return;
    }
    const size_t length = payload.size();
    // The length header counts the full payload before any cut, so a cut reply still claims its
    // whole length.
    Reply reply{ready,
                {command, static_cast<uint8_t>(length & 0x0F), static_cast<uint8_t>(length >> 4 & 0x0F),
                 static_cast<uint8_t>(length >> 8 & 0x0F), static_cast<uint8_t>(length >> 12 & 0x0F)}};
    reply.bytes.insert(reply.bytes.end(), payload.begin(), payload.end());
    if (wrong_next_reply_) {
        // Flipping the low bit makes, for example, 0x82 echo as 0x83.
        reply.bytes[0] ^= 0x01;
        wrong_next_reply_ = false;
    }
    if (cut_next_reply_) {
        reply.bytes.resize(std::min(reply.bytes.size(), *cut_next_reply_));
        cut_next_reply_.reset();
    }
    if (delay_next_reply_ns_) {
        reply.ready += *delay_next_reply_ns_;
        delay_next_reply_ns_.reset();
    }
    replies_.push_back(std::move(reply));
}

} // namespace sim::weno82
