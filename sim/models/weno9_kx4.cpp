/*
 * Encodes and decodes the control interface's framed packets. RequestReader gathers bytes from a
 * request start to a request end, and parse_request checks the packet and yields either a Request
 * or a RequestError carrying the request number. push_nibbles splits each byte into two tagged
 * bytes, low nibble first; reply_packet and error_content use it to frame replies with a number
 * byte, a checksum mark and a nibble-encoded sum.
 */
#include "models/weno9_kx4.h"

#include <algorithm>

namespace sim::weno9 {

namespace {

// Error indices are clamped to 16 bits, so a very long request reports 65535.
constexpr uint16_t largest_index = 0xFFFF;

Parsed refused(uint8_t number, ErrorType type, size_t index) {
    return {std::nullopt, RequestError{number, type, static_cast<uint16_t>(std::min<size_t>(index, largest_index))}};
}

} // namespace

std::optional<Parsed> RequestReader::take(uint8_t byte, bool& stray) {
    stray = false;
    if (byte == request_start) {
        // A start inside a request abandons it: the host began again.
        inside_ = true;
        length_ = 0;
        bytes_.clear();
    } else if (!inside_) {
        stray = true;
        return std::nullopt;
    }
    // At most longest_request + 1 bytes are stored, but length_ counts every byte, so an overlong
    // request is still recognised at its end.
    if (bytes_.size() <= longest_request) bytes_.push_back(byte);
    ++length_;
    if (byte != request_end) return std::nullopt;
    inside_ = false;
    return parse_request(bytes_, length_);
}

Parsed parse_request(const std::vector<uint8_t>& packet, size_t length) {
    // The number is taken even from an overlong packet, so its error reply still carries it.
    const bool numbered = packet.size() > 1 && (packet[1] & tag_mask) == number_tag;
    const uint8_t number = numbered ? packet[1] & count_mask : 0;
    // Length is checked before anything else; beyond this point the whole packet is held.
    if (length > longest_request) return refused(number, error_too_long, length);
    if (!numbered) return refused(number, error_malformed, 1);
    // Within 64 bytes the whole packet is held; its F9 is the last byte.
    const auto tagged = [&](size_t at, uint8_t tag) { return at < length && (packet[at] & tag_mask) == tag; };
    // Low nibble comes first: bytes with low nibbles 3 and A give 0xA3.
    const auto nibble_byte = [&](size_t at) { return static_cast<uint8_t>((packet[at] & 0x0F) | (packet[at + 1] & 0x0F) << 4); };

    Request request;
    request.number = number;
    const uint8_t type = length > 2 ? packet[2] : request_end;
    size_t operands = 0; // nibble bytes after the type
    switch (type & type_kind_mask) {
    case type_read:
        request.type = type_read;
        // The low bits of the type byte hold count − 1.
        request.count = (type & count_mask) + 1u;
        operands = 2;
        break;
    case type_write:
        request.type = type_write;
        request.count = (type & count_mask) + 1u;
        // Two address nibbles plus two per data byte; a one-byte write has 4 operand bytes.
        operands = 2 + 2 * request.count;
        break;
    default:
        if (type != type_information && type != type_text) return refused(number, error_malformed, 2);
        request.type = type;
    }
    for (size_t at = 3; at < 3 + operands; ++at)
        if (!tagged(at, at < 5 ? address_tag : data_tag)) return refused(number, error_malformed, at);
    if (operands > 0) request.address = nibble_byte(3);
    for (unsigned k = 0; request.type == type_write && k < request.count; ++k) request.data.push_back(nibble_byte(5 + 2 * k));

    const size_t mark = 3 + operands;
    if (mark >= length || packet[mark] != checksum_mark) return refused(number, error_malformed, mark);
    for (size_t at = mark + 1; at < mark + 3; ++at)
        if (!tagged(at, data_tag)) return refused(number, error_malformed, at);
    // Exactly one byte, the end byte, must follow the two checksum nibbles.
    if (mark + 3 != length - 1) return refused(number, error_malformed, mark + 3);

    uint8_t sum = 0;
    // Sums bytes 1 to mark − 1 modulo 256; on mismatch, the computed sum becomes the error index.
    for (size_t at = 1; at < mark; ++at) sum = static_cast<uint8_t>(sum + packet[at]);
    if (nibble_byte(mark + 1) != sum) return refused(number, error_checksum, sum);
    return {request, std::nullopt};
}

void push_nibbles(std::vector<uint8_t>& out, const uint8_t* bytes, size_t count, uint8_t tag) {
    for (size_t i = 0; i < count; ++i) {
        out.push_back(static_cast<uint8_t>(tag | (bytes[i] & 0x0F)));
        out.push_back(static_cast<uint8_t>(tag | bytes[i] >> 4));
    }
}

// The sum covers the number byte and the content, plus the offset used for fault injection.
std::vector<uint8_t> reply_packet(uint8_t number, const std::vector<uint8_t>& content, uint8_t checksum_offset) {
    std::vector<uint8_t> reply;
    reply.reserve(content.size() + 6);
    reply.push_back(reply_start);
    reply.push_back(static_cast<uint8_t>(number_tag | (number & count_mask)));
    for (const uint8_t byte : content) reply.push_back(byte);
    uint8_t sum = checksum_offset;
    for (size_t at = 1; at < reply.size(); ++at) sum = static_cast<uint8_t>(sum + reply[at]);
    reply.push_back(checksum_mark);
    push_nibbles(reply, &sum, 1, data_tag);
    reply.push_back(reply_end);
    return reply;
}

// Content is the error type byte followed by the nibble-encoded type and the 16-bit index, low
// byte first.
std::vector<uint8_t> error_content(uint8_t type, uint16_t index) {
    const uint8_t operands[] = {type, static_cast<uint8_t>(index), static_cast<uint8_t>(index >> 8)};
    std::vector<uint8_t> content{type_error};
    push_nibbles(content, operands, sizeof operands, data_tag);
    return content;
}

} // namespace sim::weno9
