#pragma once
// The KX4 packets of the WENO-9 modules' control interface: framing bytes,
// micropacket types, the tagged nibble encoding, request assembly and reply
// checks, and the checksum of the data stream's blocks. Frame bytes never
// occur inside data because every value travels as nibbles tagged 0x00 or 0x10.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// Framing.
constexpr uint8_t kx4_request_start = 0xF8;
constexpr uint8_t kx4_request_end = 0xF9;
constexpr uint8_t kx4_reply_start = 0xFA;
constexpr uint8_t kx4_reply_end = 0xFB;
constexpr uint8_t kx4_checksum_marker = 0xF7; // the checksum's two nibbles follow

// Nibble tags (high four bits); the packet number is the second byte, tagged 0x10.
constexpr uint8_t kx4_data_tag = 0x00;
constexpr uint8_t kx4_address_tag = 0x10;
constexpr uint8_t kx4_packet_number_tag = 0x10;
constexpr uint8_t kx4_tag_mask = 0xF0;
constexpr uint8_t kx4_nibble_mask = 0x0F;

// Micropacket types; a reply byte of this value or more starts a micropacket.
constexpr uint8_t kx4_micropacket_min = 0x20;
constexpr uint8_t kx4_read = 0x30;        // | (n - 1): read n register bytes
constexpr uint8_t kx4_write = 0x50;       // | (n - 1): write n register bytes
constexpr uint8_t kx4_information = 0xE0; // the 16-byte information block
constexpr uint8_t kx4_text = 0xE1;        // the 128-character module text
constexpr uint8_t kx4_error = 0xF3;       // reply only: error type and index

// Bytes one read or write micropacket moves: 1 to 16.
constexpr size_t kx4_max_transfer = 16;
constexpr size_t kx4_information_size = 16;
// Where the information block holds the largest request the module accepts (16 bits, little-endian).
constexpr size_t kx4_max_send_offset = 4;
constexpr size_t kx4_text_size = 128;
// Reply positions: the packet number, then the content.
constexpr size_t kx4_number_position = 1;
constexpr size_t kx4_content_position = 2;
// The send limit until an information block sets one.
constexpr size_t kx4_unlimited_send = 0xFFFF;
// A reply this long is not a reply.
constexpr size_t kx4_largest_reply = 0xFFFF;

// Registers of the WENO-9 that the protocol reads for the module.
constexpr uint8_t kx4_register_status = 41;        // 1 byte
constexpr uint8_t kx4_register_counter_latch = 224; // written with 1 before the counters are read
constexpr uint8_t kx4_register_counter0 = 224;      // 4 bytes, low 24 bits used
constexpr uint8_t kx4_register_counter1 = 228;      // 4 bytes, low 24 bits used
constexpr uint32_t kx4_counter_mask = 0xFFFFFF;

// The data stream's block: 512 little-endian samples, then a 16-byte trailer
// whose byte 4 is the sum of the sample bytes.
constexpr size_t kx4_block_size = 1040;
constexpr size_t kx4_block_data_size = 1024;
constexpr size_t kx4_block_checksum_offset = 1028;

using Kx4Information = std::array<uint8_t, kx4_information_size>;

// The send buffer of one request, refusing to grow past the module's limit.
class Kx4Request {
public:
    explicit Kx4Request(size_t max_send = kx4_unlimited_send);

    // Error 901 "push_byte" when the buffer already holds max_send bytes.
    void push_byte(uint8_t byte);
    // Each byte as two: tag | low nibble, then tag | high nibble.
    void push_nibbles(std::span<const uint8_t> data, uint8_t tag);
    // The start byte and the packet number 0x10 | (number & 0x0F).
    void begin_packet(unsigned number);
    // Pushes type and remembers it: data in the reply answer this type.
    void push_micropacket(uint8_t type);
    // The checksum marker and the sum of the bytes after the start byte, then the end byte.
    void end_packet();

    void clear();
    std::span<const uint8_t> bytes() const { return bytes_; }
    uint8_t last_type() const { return last_type_; }
    size_t max_send() const { return max_send_; }
    void set_max_send(size_t max_send) { max_send_ = max_send; }

private:
    std::vector<uint8_t> bytes_;
    size_t start_ = 0; // of the packet being assembled
    uint8_t last_type_ = 0;
    size_t max_send_;
};

// Whole requests, assembled into request (emptied first). n and data hold 1
// to 16 bytes, else Error 901.
void kx4_assemble_read(Kx4Request& request, unsigned number, uint8_t address, size_t n);
void kx4_assemble_write(Kx4Request& request, unsigned number, uint8_t address, std::span<const uint8_t> data);
// kx4_information or kx4_text.
void kx4_assemble_query(Kx4Request& request, unsigned number, uint8_t type);

// Decodes n bytes from 2n nibble bytes at position, each tagged tag. Error 901
// "get_nibble little data" when fewer remain, "get_nibble bad high nibble" for another tag.
void kx4_get_nibbles(std::span<const uint8_t> bytes, size_t position, uint8_t* output, size_t n, uint8_t tag);

// What a reply's micropackets carried.
struct Kx4ReplyContent {
    std::optional<Kx4Information> information;
    std::optional<std::string> text; // all 128 characters
};

// Checks one reply (start byte, packet number, checksum when present, end
// byte) and decodes its micropackets. Content that starts with data at
// position 2 is read as a micropacket of last_type (the type of the request).
// An error micropacket is Error 901 "received error micropacket type:%i index:%i", translated.
Kx4ReplyContent kx4_parse_reply(std::span<const uint8_t> reply, uint8_t last_type);

// The packet number (low nibble) of a reply that begins with the start byte
// and a packet number; none for bytes that do not (kx4_parse_reply says why).
std::optional<unsigned> kx4_reply_number(std::span<const uint8_t> reply);

// The largest request an information block allows.
size_t kx4_max_send_of(const Kx4Information& information);

// Error 112 when a stream block's byte 1028 is not the sum modulo 256 of its first 1024 bytes.
void kx4_check_block_checksum(std::span<const uint8_t, kx4_block_size> block);
