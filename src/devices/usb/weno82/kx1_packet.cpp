/*
 * Builds KX1 request packets and turns reply payloads and configuration records back into values.
 * kx1_request writes the command, a four-nibble length and then each data byte as two nibbles, and
 * kx1_unpack_nibbles reverses that for replies. kx1_encode and kx1_decode move the configuration
 * fields to and from the byte offsets a Kx1RecordLayout gives. kx1_unpack_records spreads packed
 * stream records into fixed-width word slots.
 */
#include "devices/usb/weno82/kx1_packet.h"

#include <cstring>

std::vector<uint8_t> kx1_request(uint8_t command, std::span<const uint8_t> data) {
    const size_t length = kx1_nibbles_per_byte * data.size();
    std::vector<uint8_t> packet;
    packet.reserve(kx1_header_size + length);
    packet.push_back(command);
    // The length counts nibbles, low nibble first, and only its low 16 bits fit the header; for
    // example 3 data bytes give length 6, sent as 6, 0, 0, 0.
    for (unsigned shift = 0; shift < 16; shift += 4) packet.push_back(static_cast<uint8_t>(length >> shift & 0x0F));
    for (const uint8_t byte : data) {
        // For example 0xA7 goes out as 0x07 and then 0x0A.
        packet.push_back(byte & 0x0F);
        packet.push_back(byte >> 4);
    }
    return packet;
}

std::vector<uint8_t> kx1_request(uint8_t command, std::initializer_list<uint8_t> data) {
    return kx1_request(command, std::span<const uint8_t>(data.begin(), data.size()));
}

size_t kx1_payload_length(const uint8_t* header) {
    // The header bytes are added unmasked, so each must hold 0 to 15 for the sum to be right; for
    // example 0, 1, 0, 0 gives 16.
    return header[1] + 16u * header[2] + 256u * header[3] + 4096u * header[4];
}

void kx1_unpack_nibbles(const uint8_t* payload, size_t nibbles, uint8_t* data) {
    // Writes nibbles / 2 bytes; an odd last nibble is ignored, and the upper four bits of every
    // payload byte are dropped.
    for (size_t i = 0; i + 1 < nibbles; i += 2)
        data[i / 2] = static_cast<uint8_t>((payload[i] & 0x0F) | (payload[i + 1] & 0x0F) << 4);
}

std::vector<uint8_t> kx1_encode(const Kx1Configuration& record, const Kx1RecordLayout& layout) {
    std::vector<uint8_t> bytes(layout.size);
    bytes[layout.count] = record.count;
    // Only layout.positions channel bytes are copied, so an 8-position record takes the first 8 of
    // the 16 array entries.
    std::memcpy(&bytes[layout.channels], record.channels.data(), layout.positions);
    kx1_put_word(&bytes[layout.timer], record.timer);
    for (size_t k = 0; k < kx1_counter_count; ++k) {
        bytes[layout.counter_present[k]] = record.counter_present[k];
        kx1_put_word(&bytes[layout.counter_setting[k]], record.counter_setting[k]);
    }
    bytes[layout.di_present] = record.di_present;
    std::memcpy(&bytes[layout.delays], record.delays.data(), kx1_range_count);
    return bytes;
}

// bytes must hold at least layout.size bytes; channel entries past layout.positions keep their
// zero.
Kx1Configuration kx1_decode(const uint8_t* bytes, const Kx1RecordLayout& layout) {
    Kx1Configuration record;
    record.count = bytes[layout.count];
    std::memcpy(record.channels.data(), &bytes[layout.channels], layout.positions);
    record.timer = kx1_word(&bytes[layout.timer]);
    for (size_t k = 0; k < kx1_counter_count; ++k) {
        record.counter_present[k] = bytes[layout.counter_present[k]];
        record.counter_setting[k] = kx1_word(&bytes[layout.counter_setting[k]]);
    }
    record.di_present = bytes[layout.di_present];
    std::memcpy(record.delays.data(), &bytes[layout.delays], kx1_range_count);
    return record;
}

void kx1_unpack_records(const uint8_t* bytes, size_t records, const Kx1StreamShape& shape,
                        const Kx1RecordLayout& layout, uint16_t* slots) {
    const size_t size = shape.record_size();
    // The input moves by the shape's record size and the output by layout.slot_words. For example,
    // with kx1_layout_8, 3 analog channels, counter 1 and digital inputs, a record is 10 bytes and
    // fills words 0-2, 9 and 10 of an 11-word slot.
    for (size_t r = 0; r < records; ++r, bytes += size, slots += layout.slot_words) {
        const uint8_t* field = bytes;
        // Slot words from shape.analog up to layout.positions are left untouched.
        for (size_t k = 0; k < shape.analog; ++k, field += 2) slots[k] = kx1_word(field);
        for (size_t k = 0; k < kx1_counter_count; ++k) {
            if (!shape.counter[k]) continue;
            // Each counter has a fixed slot word, positions + k, so counter 1 lands at the same
            // place whether or not counter 0 is present.
            slots[layout.positions + kx1_slot_counter0 + k] = kx1_word(field);
            field += 2;
        }
        // The two digital-input bytes form one word, low byte first.
        if (shape.di) slots[layout.positions + kx1_slot_di] = kx1_word(field);
    }
}
