/*
 * Drives the request/reply exchange with a WENO-82 module over one D2XX interface and follows the
 * record stream it sends once started. Requests go through exchange, which writes, reads the
 * header plus payload and checks the echoed command, or through write_packet when there is no
 * reply. Each operation holds the recursive lock_, so nested calls such as start into
 * read_config_8 re-enter it. upload remembers the last record written. start reads the
 * configuration back, checks it against that record and keeps the resulting shape_, which sizes
 * every stream read until the next start.
 */
#include "devices/usb/weno82/kx1_protocol.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "core/error.h"
#include "devices/usb/d2xx_constants.h"
#include "devices/usb/host_queue.h"

namespace {

// The error number every failure raised here carries.
constexpr int kx1_error = 900;

template <size_t N>
std::array<uint8_t, N> unpacked(const std::vector<uint8_t>& payload) {
    std::array<uint8_t, N> data{};
    // Expects 2 * N nibbles in the payload; each caller asks exchange for exactly that many.
    kx1_unpack_nibbles(payload.data(), 2 * N, data.data());
    return data;
}

} // namespace

Kx1Protocol::Kx1Protocol(IOInterface* io, UsbInterface interface, bool eight_channel)
    : eight_channel(eight_channel), io_(io), interface_(std::move(interface)) {}

std::vector<uint8_t> Kx1Protocol::exchange(const std::vector<uint8_t>& request, size_t n) {
    std::lock_guard lock(lock_);
    try {
        if (io_->write(interface_, request.data(), request.size()) < request.size())
            throw Error(kx1_error, "simple_request can't write");
        // Only the echoed command byte is checked below; the length the reply header announces is
        // not compared with n.
        std::vector<uint8_t> reply(kx1_header_size + n);
        if (io_->read(interface_, reply.data(), reply.size()) < reply.size())
            throw Error(kx1_error, "simple_request can't read");
        if (reply[0] != request[0]) throw Error(kx1_error, "simple_request wrong reply command");
        // What is returned is still raw: nibbles, or characters for the identity reply.
        reply.erase(reply.begin(), reply.begin() + kx1_header_size);
        return reply;
    } catch (...) {
        // A late or partial reply must not become the start of the next one.
        try {
            // A purge failure is swallowed so that the original error is the one rethrown.
            io_->purge(interface_);
        } catch (...) {
        }
        throw;
    }
}

uint8_t Kx1Protocol::simple_request(const std::vector<uint8_t>& request, uint8_t* reply, size_t n) {
    const std::vector<uint8_t> payload = exchange(request, n);
    // n counts nibbles, so reply receives n / 2 bytes.
    kx1_unpack_nibbles(payload.data(), n, reply);
    return request[0];
}

void Kx1Protocol::write_packet(const std::vector<uint8_t>& packet) {
    std::lock_guard lock(lock_);
    if (io_->write(interface_, packet.data(), packet.size()) < packet.size()) throw Error(kx1_error, "write_packet");
}

Kx1Identity Kx1Protocol::read_identity() {
    // The one reply whose payload bytes are characters, not nibbles.
    const std::vector<uint8_t> payload = exchange(kx1_request(kx1_read_identity), kx1_identity_size);
    Kx1Identity identity{};
    std::copy(payload.begin(), payload.end(), identity.begin());
    return identity;
}

uint32_t Kx1Protocol::read_4() {
    std::array<uint8_t, kx1_status_size> status{};
    simple_request(kx1_request(kx1_read_status), status.data(), kx1_nibbles_per_byte * status.size());
    // Little-endian; byte 3 is widened before its shift so that a value of 0x80 or more does not
    // overflow a signed int.
    return status[0] | status[1] << 8 | status[2] << 16 | static_cast<uint32_t>(status[3]) << 24;
}

void Kx1Protocol::write_4(uint32_t value) {
    // For example 0x0F sends 07 00 00 00, eight nibbles in all.
    value &= kx1_status_write_mask;
    write_packet(kx1_request(kx1_write_status, {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                                               static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)}));
}

Kx1Config8 Kx1Protocol::read_config_8() {
    // The 24 configuration bytes arrive as 48 nibbles.
    return unpacked<kx1_layout_8.size>(exchange(kx1_request(kx1_read_config), 2 * kx1_layout_8.size));
}

Kx1Config16 Kx1Protocol::read_config_16() {
    return unpacked<kx1_layout_16.size>(exchange(kx1_request(kx1_read_config), 2 * kx1_layout_16.size));
}

void Kx1Protocol::upload(const std::vector<uint8_t>& record) {
    std::lock_guard lock(lock_);
    // Whatever a failed upload left in the module is unknown: nothing may start on it.
    uploaded_.reset();
    write_packet(kx1_request(kx1_write_config, record));
    uploaded_ = record;
}

void Kx1Protocol::write_config_8(const Kx1Config8& record) { upload({record.begin(), record.end()}); }

void Kx1Protocol::write_config_16(const Kx1Config16Words& record) {
    std::vector<uint8_t> bytes(kx1_layout_16.size);
    // Each word goes out low byte first: 16 words make the 32-byte record.
    for (size_t i = 0; i < record.size(); ++i) kx1_put_word(&bytes[2 * i], record[i]);
    upload(bytes);
}

Kx1Record16 Kx1Protocol::read_record_16() {
    // 37 bytes arrive as 74 nibbles.
    return unpacked<kx1_layout_16.single_record_size>(
        exchange(kx1_request(kx1_read_record), 2 * kx1_layout_16.single_record_size));
}

Kx1Record8 Kx1Protocol::read_record_8() {
    return unpacked<kx1_layout_8.single_record_size>(
        exchange(kx1_request(kx1_read_record), 2 * kx1_layout_8.single_record_size));
}

void Kx1Protocol::write_92(uint8_t a, uint8_t b) { write_packet(kx1_request(kx1_write_port, {a, b})); }

void Kx1Protocol::write_93(uint8_t a, uint16_t b) {
    // The counter value follows its number low byte first: three data bytes, six nibbles.
    write_packet(kx1_request(kx1_write_counter, {a, static_cast<uint8_t>(b), static_cast<uint8_t>(b >> 8)}));
}

// The read-back passes only if its count is at most layout.positions, its three presence bytes are
// 0 or 1, it gives a non-empty record, and it matches the uploaded record in count and flags. For
// example, count 3 with counter 0 and digital inputs present gives 6 + 2 + 2 = 10 bytes a record.
Kx1StreamShape Kx1Protocol::checked_shape(const uint8_t* read_back, const Kx1RecordLayout& layout) const {
    const Kx1Configuration record = kx1_decode(read_back, layout);
    const auto is_flag = [](uint8_t value) { return value <= 1; };
    bool sound = record.count <= layout.positions && is_flag(record.counter_present[0]) &&
                 is_flag(record.counter_present[1]) && is_flag(record.di_present);
    Kx1StreamShape shape{record.count, {record.counter_present[0] == 1, record.counter_present[1] == 1},
                         record.di_present == 1};
    sound = sound && shape.record_size() > 0;
    // The else covers both a failed check and a missing or wrongly sized upload, so a protocol
    // that has uploaded nothing never starts.
    if (sound && uploaded_ && uploaded_->size() == layout.size) {
        const Kx1Configuration sent = kx1_decode(uploaded_->data(), layout);
        sound = sent.count == record.count && sent.counter_present == record.counter_present &&
                sent.di_present == record.di_present;
    } else {
        sound = false;
    }
    if (!sound) throw Error(kx1_error, "invalid_cfg_data");
    return shape;
}

void Kx1Protocol::start() {
    std::lock_guard lock(lock_);
    // Cleared first so that a failing read-back or check leaves a zero record size and the stream
    // reads return nothing.
    shape_ = {};
    if (eight_channel) {
        config_8_ = read_config_8();
        shape_ = checked_shape(config_8_.data(), kx1_layout_8);
    } else {
        config_16_ = read_config_16();
        shape_ = checked_shape(config_16_.data(), kx1_layout_16);
    }
    // The stream is started only once its shape is known and accepted.
    write_packet(kx1_request(kx1_start));
}

void Kx1Protocol::stop() {
    std::lock_guard lock(lock_);
    write_packet(kx1_request(kx1_stop));
    // Drops whatever records were still queued when the stream stopped.
    io_->purge(interface_);
}

Kx1StreamRead Kx1Protocol::read_continuous(const Kx1RecordLayout& layout, size_t max_records, uint16_t* slots) {
    std::lock_guard lock(lock_);
    const size_t size = shape_.record_size();
    // A zero size means no start, or a failed one.
    if (size == 0) return {}; // not started
    size_t queued = 0;
    try {
        queued = io_->bytes_available(interface_);
    } catch (const Error&) {
        // The stream cannot be followed past a failed look at it.
        return {0, true};
    }
    // Whole records only; for example 25 queued bytes with 10-byte records and max_records 5 take
    // 2.
    const size_t records = std::min<size_t>(max_records, queued / size);
    if (records == 0) return {};
    return take_records(layout, records, slots, false);
}

Kx1StreamRead Kx1Protocol::read_continuous_16(size_t max_records, uint16_t* slots) {
    return read_continuous(kx1_layout_16, max_records, slots);
}

Kx1StreamRead Kx1Protocol::read_continuous_8(size_t max_records, uint16_t* slots) {
    return read_continuous(kx1_layout_8, max_records, slots);
}

Kx1StreamRead Kx1Protocol::await_continuous(uint16_t* slot) {
    std::lock_guard lock(lock_);
    // Same test as in read_continuous, since shape_ sizes the record.
    if (shape_.record_size() == 0) return {}; // not started
    // The read waits for the record (or its rest) as long as the time-out
    // set on the interface allows.
    return take_records(layout(), 1, slot, true);
}

Kx1StreamRead Kx1Protocol::take_records(const Kx1RecordLayout& layout, size_t records, uint16_t* slots, bool waited) {
    const size_t size = shape_.record_size();
    // The buffer is kept between reads and only resized.
    stream_bytes_.resize(records * size);
    bool failed = false;
    const size_t got = read_stream(stream_bytes_.data(), stream_bytes_.size(), failed);
    // When waiting, a short read without a D2XX failure is the time-out and becomes an error
    // rather than a gap.
    if (waited && !failed && got < stream_bytes_.size()) throw Error(kx1_error, "continuous data timeout");
    // For example 25 of 30 bytes with 10-byte records give 2 records and a gap; the partial record
    // is dropped.
    Kx1StreamRead read{got / size, failed || got < stream_bytes_.size()};
    kx1_unpack_records(stream_bytes_.data(), read.records, shape_, layout, slots);
    if (read.gap) return read;
    try {
        // host_queue_was_full receives the bytes just taken, the bytes still queued, the assumed
        // queue size and the record size; a failed look at the queue counts as a gap.
        read.gap = host_queue_was_full(got, io_->bytes_available(interface_), kx1_host_queue_bytes, size);
    } catch (const Error&) {
        read.gap = true;
    }
    return read;
}

size_t Kx1Protocol::read_stream(uint8_t* bytes, size_t count, bool& failed) {
    // Transfer by transfer, so that the records of those before a failure are kept.
    size_t done = 0;
    try {
        while (done < count) {
            // At most d2xx_piece_size bytes are asked for per read.
            const size_t piece = std::min<size_t>(count - done, d2xx_piece_size);
            // The min keeps a count reported above the request from pushing done past count.
            const size_t got = std::min(io_->read(interface_, bytes + done, piece), piece);
            done += got;
            // A short transfer ends the loop: nothing more is waiting, or the time-out passed.
            if (got < piece) break;
        }
    } catch (const Error&) {
        // Bytes of the transfers before the failure stay counted in done.
        failed = true;
    }
    return done;
}

void Kx1Protocol::finish_acquisition(bool error_in_flight) {
    uint32_t status = 0;
    try {
        stop();
        status = read_4();
    } catch (...) {
        // This error replaces whatever stop or read_4 threw.
        if (!error_in_flight) throw Error(kx1_error, "cmd_stop_timer");
        return;
    }
    if (error_in_flight) return;
    // Only the overflow bit is checked here; the rejected bit is not looked at.
    if (status & kx1_status_overflow) throw Error(kx1_error, "buffer_overflow");
}

void Kx1Protocol::write_config(const std::vector<uint8_t>& encoded) {
    if (eight_channel) {
        Kx1Config8 config{};
        // A shorter record is padded with zeros and a longer one cut at 24 bytes.
        std::copy_n(encoded.begin(), std::min(encoded.size(), config.size()), config.begin());
        write_config_8(config);
    } else {
        Kx1Config16Words config{};
        // Bytes pair low first; an odd last byte is dropped, so 31 bytes fill 15 words and leave
        // the last at 0.
        for (size_t i = 0; i < config.size() && 2 * i + 1 < encoded.size(); ++i) config[i] = kx1_word(&encoded[2 * i]);
        write_config_16(config);
    }
}
