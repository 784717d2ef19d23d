/*
 * Builds KX4 request packets and parses their replies; each data byte travels as two tagged bytes,
 * low nibble first. A request is begun with begin_packet, given a micropacket type and
 * nibble-coded address and data, and closed by end_packet, which appends the checksum and end
 * byte; the kx4_assemble helpers run that order on a cleared request. kx4_parse_reply checks
 * start, packet number, checksum and end byte and passes each micropacket to dispatch_micropacket,
 * which fills Kx4ReplyContent or throws Error 901 for an error micropacket.
 */
#include "devices/usb/weno9/kx4_packet.h"

#include "core/error.h"
#include "core/translations.h"

namespace {

constexpr int kx4_error_code = 901;
constexpr int block_checksum_error = 112;

// The sum wraps modulo 256 through the final cast: 240 + 32 = 272 gives 16.
uint8_t sum_of(std::span<const uint8_t> bytes) {
    unsigned sum = 0;
    for (const uint8_t byte : bytes) sum += byte;
    return static_cast<uint8_t>(sum);
}

void check_transfer_size(size_t n) {
    // The type byte carries n - 1, so 0 and anything past kx4_max_transfer are refused.
    if (n < 1 || n > kx4_max_transfer) throw Error(kx4_error_code, "transfer of %zu bytes, not 1 to 16", n);
}

void error_micropacket(std::span<const uint8_t> reply, size_t position) {
    uint8_t type = 0;
    std::array<uint8_t, 2> index{};
    kx4_get_nibbles(reply, position, &type, 1, kx4_data_tag);
    // Each decoded byte takes two reply bytes, so the index starts two bytes after the type; its
    // two bytes are little-endian, 3 and 1 giving 259.
    kx4_get_nibbles(reply, position + 2, index.data(), index.size(), kx4_data_tag);
    // The module's values are arguments; the format is our catalog's.
    throw Error(kx4_error_code, translate_message("received error micropacket type:%i index:%i"), int{type},
                index[0] | index[1] << 8);
}

void dispatch_micropacket(std::span<const uint8_t> reply, uint8_t type, size_t position, Kx4ReplyContent& content) {
    switch (type) {
    case kx4_information: {
        Kx4Information information{};
        kx4_get_nibbles(reply, position, information.data(), information.size(), kx4_data_tag);
        content.information = information;
        break;
    }
    case kx4_text: {
        std::array<uint8_t, kx4_text_size> text{};
        kx4_get_nibbles(reply, position, text.data(), text.size(), kx4_data_tag);
        // The string keeps all kx4_text_size bytes, any zero bytes included.
        content.text = std::string(text.begin(), text.end());
        break;
    }
    case kx4_error:
        error_micropacket(reply, position);
        break;
    default: // types the host has no use for
        break;
    }
}

} // namespace

// max_send caps the request's total bytes; the reserve only sizes the buffer.
Kx4Request::Kx4Request(size_t max_send) : max_send_(max_send) { bytes_.reserve(64); }

void Kx4Request::push_byte(uint8_t byte) {
    if (bytes_.size() >= max_send_) throw Error(kx4_error_code, "push_byte");
    bytes_.push_back(byte);
}

void Kx4Request::push_nibbles(std::span<const uint8_t> data, uint8_t tag) {
    for (const uint8_t byte : data) {
        // Low nibble first, each under the tag: 90 (0x5A) under tag T becomes T | 10, then T | 5.
        push_byte(static_cast<uint8_t>(tag | (byte & kx4_nibble_mask)));
        push_byte(static_cast<uint8_t>(tag | byte >> 4));
    }
}

void Kx4Request::begin_packet(unsigned number) {
    // start_ marks the start byte so end_packet sums from the packet number on.
    start_ = bytes_.size();
    push_byte(kx4_request_start);
    // Only the number's low nibble is sent: 17 goes out as 1.
    push_byte(static_cast<uint8_t>(kx4_packet_number_tag | (number & kx4_nibble_mask)));
}

void Kx4Request::push_micropacket(uint8_t type) {
    push_byte(type);
    // The type is kept in last_type_; kx4_parse_reply takes such a type to read data that follow
    // the packet number directly.
    last_type_ = type;
}

void Kx4Request::end_packet() {
    // Summed before the marker is pushed, so the checksum covers the number, the micropackets and
    // their data, not the start byte or itself.
    const uint8_t sum = sum_of(std::span<const uint8_t>(bytes_).subspan(start_ + 1));
    push_byte(kx4_checksum_marker);
    push_nibbles({&sum, 1}, kx4_data_tag);
    push_byte(kx4_request_end);
}

void Kx4Request::clear() {
    // max_send_ and last_type_ are left as they were.
    bytes_.clear();
    start_ = 0;
}

void kx4_assemble_read(Kx4Request& request, unsigned number, uint8_t address, size_t n) {
    check_transfer_size(n);
    // Every assembly clears first, so a request holds exactly one packet.
    request.clear();
    request.begin_packet(number);
    request.push_micropacket(static_cast<uint8_t>(kx4_read | (n - 1)));
    request.push_nibbles({&address, 1}, kx4_address_tag);
    request.end_packet();
}

void kx4_assemble_write(Kx4Request& request, unsigned number, uint8_t address, std::span<const uint8_t> data) {
    check_transfer_size(data.size());
    request.clear();
    request.begin_packet(number);
    request.push_micropacket(static_cast<uint8_t>(kx4_write | (data.size() - 1)));
    request.push_nibbles({&address, 1}, kx4_address_tag);
    request.push_nibbles(data, kx4_data_tag);
    request.end_packet();
}

void kx4_assemble_query(Kx4Request& request, unsigned number, uint8_t type) {
    // Only information and text can be queried; any other type is Error 901.
    if (type != kx4_information && type != kx4_text) throw Error(kx4_error_code, "query type 0x%02X", unsigned{type});
    request.clear();
    request.begin_packet(number);
    request.push_micropacket(type);
    request.end_packet();
}

void kx4_get_nibbles(std::span<const uint8_t> bytes, size_t position, uint8_t* output, size_t n, uint8_t tag) {
    // position is tested first so size - position cannot wrap; n bytes need 2 * n reply bytes.
    if (position > bytes.size() || bytes.size() - position < 2 * n) throw Error(kx4_error_code, "get_nibble little data");
    const uint8_t* pair = bytes.data() + position;
    for (size_t k = 0; k < n; ++k, pair += 2) {
        if ((pair[0] & kx4_tag_mask) != tag || (pair[1] & kx4_tag_mask) != tag)
            throw Error(kx4_error_code, "get_nibble bad high nibble");
        // The inverse of push_nibbles: the second byte gives the high nibble, the first the low
        // one.
        output[k] = static_cast<uint8_t>((pair[1] & kx4_nibble_mask) << 4 | (pair[0] & kx4_nibble_mask));
    }
}

Kx4ReplyContent kx4_parse_reply(std::span<const uint8_t> reply, uint8_t last_type) {
    if (reply.empty() || reply[0] != kx4_reply_start) throw Error(kx4_error_code, "missing start response");
    Kx4ReplyContent content;
    uint8_t sum = 0;
    bool summed = false; // the checksum was seen: later bytes are not summed
    // The last byte is the end byte, not walked.
    for (size_t i = kx4_number_position; i + 1 < reply.size(); ++i) {
        const uint8_t byte = reply[i];
        if (i == kx4_number_position) {
            if ((byte & kx4_tag_mask) != kx4_packet_number_tag) throw Error(kx4_error_code, "missing packet number");
        } else if (byte == kx4_checksum_marker) {
            // Wherever it stands, also right after the packet number of an empty reply.
            uint8_t expected = 0;
            // The two bytes after the marker hold the expected sum; the marker itself is not
            // added, since summed is set before the sum is updated.
            kx4_get_nibbles(reply, i + 1, &expected, 1, kx4_data_tag);
            if (expected != sum) throw Error(kx4_error_code, "wrong checksum");
            summed = true;
        } else if (byte >= kx4_micropacket_min) {
            // A type byte's data start at the next byte.
            dispatch_micropacket(reply, byte, i + 1, content);
        } else if (i == kx4_content_position) {
            // Data right after the packet number answer the request's own type.
            dispatch_micropacket(reply, last_type, i, content);
        }
        if (!summed) sum = static_cast<uint8_t>(sum + byte);
    }
    // The end byte is checked only after the walk, so checksum and micropacket errors are reported
    // first.
    if (reply.back() != kx4_reply_end) throw Error(kx4_error_code, "missing stop response");
    return content;
}

std::optional<unsigned> kx4_reply_number(std::span<const uint8_t> reply) {
    // Returns nothing rather than throwing, for a reply too short or without a start byte or a
    // tagged number.
    if (reply.size() <= kx4_number_position || reply[0] != kx4_reply_start) return std::nullopt;
    const uint8_t number = reply[kx4_number_position];
    if ((number & kx4_tag_mask) != kx4_packet_number_tag) return std::nullopt;
    return number & kx4_nibble_mask;
}

size_t kx4_max_send_of(const Kx4Information& information) {
    // Two bytes, little-endian: 16 and 1 give 272.
    return information[kx4_max_send_offset] | information[kx4_max_send_offset + 1] << 8;
}

void kx4_check_block_checksum(std::span<const uint8_t, kx4_block_size> block) {
    // The data bytes' sum modulo 256 must equal the block's checksum byte, else Error 112.
    if (sum_of(block.first<kx4_block_data_size>()) != block[kx4_block_checksum_offset])
        throw Error(block_checksum_error);
}
