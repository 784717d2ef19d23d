/*
 * Runs the KX4 exchanges over one control interface. Each public operation goes through exchange,
 * which numbers the request, writes it whole, reads replies until the end byte, discards any reply
 * under another packet number, then hands the parsed reply to a decode step. request_ and
 * received_ are shared buffers: request_ is emptied after each send and on failure, and received_
 * keeps the last reply for decode steps that read it directly. The lock is recursive, so identify
 * and read_counters can hold it across several exchanges that each take it again. Until identify
 * reads an information block, requests are limited only by kx4_unlimited_send.
 */
#include "devices/usb/weno9/kx4_protocol.h"

#include <optional>

#include "core/error.h"
#include "core/file_logger.h"

namespace {

constexpr int kx4_error_code = 901;
constexpr uint8_t counter_latch_command = 1;
constexpr size_t counter_size = 4;

// Byte 0 is the lowest. bytes[3] is widened before its shift by 24, because a uint8_t promotes to
// int and the shift would land in its sign bit. For example {0x01,0x02,0x03,0x04} gives
// 0x04030201.
uint32_t little_endian_32(const std::array<uint8_t, counter_size>& bytes) {
    return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

} // namespace

Kx4Protocol::Kx4Protocol(IOInterface* io, UsbInterface interface) : io_(io), interface_(std::move(interface)) {
    // Sized for a text reply: 128 characters at two nibble bytes each, plus 16 spare for framing.
    received_.reserve(2 * kx4_text_size + 16);
}

template <class Assemble, class Decode>
void Kx4Protocol::exchange(Assemble&& assemble, Decode&& decode) {
    std::lock_guard lock(lock_);
    try {
        // Whatever a failed exchange left in the buffer never goes out with this one.
        request_.clear();
        // The number the reply must carry is the low nibble only, so sequence_ 35 expects reply
        // number 3.
        const unsigned number = sequence_ & kx4_nibble_mask;
        assemble(sequence_);
        ++sequence_; // only assembled packets use a number, so the wire's numbers run on
        last_type_ = request_.last_type();
        send_buffer();
        // One deadline covers every reply read for this request, so discarded late replies use up
        // the same time-out instead of restarting it.
        const auto deadline = std::chrono::steady_clock::now() + receive_timeout_;
        for (;;) {
            recv_packet(deadline);
            // A reply lacking a start byte or number gives none and goes on to kx4_parse_reply,
            // which raises the reason.
            const std::optional<unsigned> replied = kx4_reply_number(received_);
            if (!replied || *replied == number) break;
            // The answer to an earlier request, come after its wait gave up:
            // it never answers this one.
            main_log().log("KX4 %s: a late reply of packet %u discarded, waiting for packet %u",
                           interface_.serial.c_str(), *replied, number);
        }
        decode(kx4_parse_reply(received_, last_type_));
    } catch (...) {
        try {
            io_->purge(interface_);
        } catch (...) {
            // The exchange's own error is the one to report.
        }
        // Clears request_ also when the failure came before send_buffer emptied it.
        request_.clear();
        throw;
    }
}

void Kx4Protocol::send_buffer() {
    const std::span<const uint8_t> bytes = request_.bytes();
    const size_t written = io_->write(interface_, bytes.data(), bytes.size());
    // Emptied before the check, so a short write leaves nothing behind to go out later.
    request_.clear();
    if (written < bytes.size()) throw Error(kx4_error_code, "send_buffer");
}

void Kx4Protocol::recv_packet(std::chrono::steady_clock::time_point deadline) {
    received_.clear();
    for (;;) {
        // Checked only before each byte, so one read that blocks can carry the wait past the
        // deadline.
        if (std::chrono::steady_clock::now() >= deadline)
            throw Error(kx4_error_code, "recv_packet timeout");
        if (received_.size() >= kx4_largest_reply) throw Error(kx4_error_code, "recv_packet too large packet");
        uint8_t byte = 0;
        // A read that returns no byte ends the reply at once; it is not retried until the
        // deadline.
        if (io_->read(interface_, &byte, 1) < 1) throw Error(kx4_error_code, "recv_packet no data");
        received_.push_back(byte);
        // The first end byte closes the reply; no length field is consulted.
        if (byte == kx4_reply_end) return;
    }
}

Kx4Identity Kx4Protocol::identify() {
    // Held across both exchanges, so another thread never sees the information of one
    // identification with the text of another.
    std::lock_guard lock(lock_);
    exchange([this](unsigned number) { kx4_assemble_query(request_, number, kx4_information); },
             [this](const Kx4ReplyContent& reply) {
                 // Without an information micropacket, the previous block and max_send stay as
                 // they were.
                 if (!reply.information) return;
                 identity_.information = *reply.information;
                 request_.set_max_send(kx4_max_send_of(identity_.information));
             });
    exchange([this](unsigned number) { kx4_assemble_query(request_, number, kx4_text); },
             [this](const Kx4ReplyContent& reply) {
                 if (reply.text) identity_.text = *reply.text;
             });
    return identity_;
}

void Kx4Protocol::read_memory(uint8_t address, std::span<uint8_t> output) {
    exchange([&](unsigned number) { kx4_assemble_read(request_, number, address, output.size()); },
             [&](const Kx4ReplyContent&) {
                 // The bytes come straight from received_ at the content position, each tagged
                 // kx4_data_tag, and not from the parsed content.
                 kx4_get_nibbles(received_, kx4_content_position, output.data(), output.size(), kx4_data_tag);
             });
}

void Kx4Protocol::write_memory(uint8_t address, std::span<const uint8_t> data) {
    exchange([&](unsigned number) { kx4_assemble_write(request_, number, address, data); },
             [](const Kx4ReplyContent&) {});
}

uint8_t Kx4Protocol::read_status() {
    uint8_t status = 0;
    read_memory(kx4_register_status, {&status, 1});
    return status;
}

std::array<uint32_t, 2> Kx4Protocol::read_counters() {
    // Latch and both reads in one turn, so another thread's latch cannot fall between them.
    std::lock_guard lock(lock_);
    const uint8_t latch = counter_latch_command;
    write_memory(kx4_register_counter_latch, {&latch, 1});
    std::array<uint8_t, counter_size> counter0{};
    std::array<uint8_t, counter_size> counter1{};
    read_memory(kx4_register_counter0, counter0);
    read_memory(kx4_register_counter1, counter1);
    // Each counter is masked to 24 bits. For example, bytes {0x10,0x20,0x30,0xFF} read as
    // 0xFF302010 and give 0x302010.
    return {little_endian_32(counter0) & kx4_counter_mask, little_endian_32(counter1) & kx4_counter_mask};
}

void Kx4Protocol::set_receive_timeout(std::chrono::steady_clock::duration timeout) {
    std::lock_guard lock(lock_);
    receive_timeout_ = timeout;
}

size_t Kx4Protocol::max_send() const {
    std::lock_guard lock(lock_);
    return request_.max_send();
}

Kx4Identity Kx4Protocol::identity() const {
    std::lock_guard lock(lock_);
    return identity_;
}
