#pragma once
// Building KX1 request packets and reading their payloads: every data byte
// travels as two payload bytes, its low nibble first; 16-bit values travel
// low byte first.
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

#include "devices/usb/weno82/kx1_commands.h"

// The whole request: command, payload length in nibbles, then the data bytes as nibbles.
std::vector<uint8_t> kx1_request(uint8_t command, std::span<const uint8_t> data = {});
std::vector<uint8_t> kx1_request(uint8_t command, std::initializer_list<uint8_t> data);

// The payload length a request header announces.
size_t kx1_payload_length(const uint8_t* header);

// Pairs nibbles (the low four bits of each payload byte) into data bytes, low first.
void kx1_unpack_nibbles(const uint8_t* payload, size_t nibbles, uint8_t* data);

inline uint16_t kx1_word(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] | bytes[1] << 8); }
inline void kx1_put_word(uint8_t* bytes, uint16_t value) {
    bytes[0] = static_cast<uint8_t>(value);
    bytes[1] = static_cast<uint8_t>(value >> 8);
}

// The configuration record, field by field.
struct Kx1Configuration {
    uint8_t count = 0; // analog channels in the sequence
    std::array<uint8_t, 16> channels{}; // input | range << 4, per position
    uint16_t timer = kx1_untimed_timer;
    std::array<uint8_t, kx1_counter_count> counter_present{};
    std::array<uint16_t, kx1_counter_count> counter_setting{};
    uint8_t di_present = 0;
    std::array<uint8_t, kx1_range_count> delays{};
};

// layout.size bytes.
std::vector<uint8_t> kx1_encode(const Kx1Configuration& record, const Kx1RecordLayout& layout);
Kx1Configuration kx1_decode(const uint8_t* bytes, const Kx1RecordLayout& layout);

// What a configuration makes of every streamed record.
struct Kx1StreamShape {
    size_t analog = 0;
    std::array<bool, kx1_counter_count> counter{};
    bool di = false;

    // Bytes: a word per analog channel and per counter, two bytes of digital inputs.
    size_t record_size() const { return 2 * analog + 2 * (counter[0] + counter[1]) + (di ? 2 : 0); }
};

// Unpacks records into slots of layout.slot_words words: the analog words
// first, then each present counter at its own word, the digital-input bytes
// as the last word. Absent fields are left as they were.
void kx1_unpack_records(const uint8_t* bytes, size_t records, const Kx1StreamShape& shape,
                        const Kx1RecordLayout& layout, uint16_t* slots);
