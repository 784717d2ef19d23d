#pragma once
// The KX1 packet protocol of the WENO-82 modules: command bytes, packet
// sizes, status bits and the layout of the configuration record.
#include <array>
#include <cstddef>
#include <cstdint>

// Commands (request byte 0; a reply echoes it).
constexpr uint8_t kx1_stop = 0x80;            // ends the record stream
constexpr uint8_t kx1_read_identity = 0x81;   // replies with 16 raw characters
constexpr uint8_t kx1_read_status = 0x82;     // replies with the 4-byte status
constexpr uint8_t kx1_write_status = 0x83;    // sets the status bits (only the low three)
constexpr uint8_t kx1_read_config = 0x84;     // replies with the held configuration record
constexpr uint8_t kx1_write_config = 0x85;    // uploads a configuration record
constexpr uint8_t kx1_read_record = 0x90;     // replies with one single record
constexpr uint8_t kx1_start = 0x91;           // starts the record stream
constexpr uint8_t kx1_write_port = 0x92;      // port byte, value byte
constexpr uint8_t kx1_write_counter = 0x93;   // counter byte, 16-bit value

// Command byte, then the payload length in four nibbles, low first.
constexpr size_t kx1_header_size = 5;
// The payload carries one nibble per byte, so a data byte takes two.
constexpr size_t kx1_nibbles_per_byte = 2;

constexpr size_t kx1_identity_size = 16;
constexpr size_t kx1_status_size = 4;
// write_4 keeps only these bits of its value.
constexpr uint32_t kx1_status_write_mask = 0x07;
// Status bit 1: the module's record buffer overflowed.
constexpr uint32_t kx1_status_overflow = 0x02;
// Status bit 2: the last configuration record was rejected.
constexpr uint32_t kx1_status_rejected = 0x04;

// D2XX's receive queue of the module's interface, as assumed: FTDI's driver
// sizes its read buffer after its largest USB transfer, 64 KiB. The module
// streams without a handshake: once the queue has no room for its next
// record, its own buffer fills and then overflows. It cannot be asked during
// a stream, so this is what a run judges a loss by.
constexpr size_t kx1_host_queue_bytes = 64 * 1024;

// The configuration record of a module with 8 or 16 sequence positions:
// count, one channel byte per position (input in bits 0-3, range in bits
// 4-7), the sampling timer, two counters (presence flag and 16-bit setting),
// the digital-inputs flag and the settling delays of the six ranges. 16-bit
// fields are little-endian.
struct Kx1RecordLayout {
    size_t positions;
    size_t count;
    size_t channels;
    size_t timer;
    std::array<size_t, 2> counter_present;
    std::array<size_t, 2> counter_setting;
    size_t di_present;
    size_t delays;
    size_t size;
    // Single record (reply of kx1_read_record): the analog words of every
    // position, both counter words, one byte of digital inputs.
    size_t single_record_size;
    // Slot of a streamed record: a word per position, two counter words and
    // the two digital-input bytes as one word.
    size_t slot_words;
};

constexpr Kx1RecordLayout kx1_layout_8{8, 0, 1, 9, {11, 14}, {12, 15}, 17, 18, 24, 21, 11};
constexpr Kx1RecordLayout kx1_layout_16{16, 0, 1, 17, {19, 22}, {20, 23}, 25, 26, 32, 37, 19};

constexpr size_t kx1_range_count = 6;
constexpr size_t kx1_counter_count = 2;
// The sampling timer counts periods of this clock.
constexpr double kx1_timer_clock_hz = 2000000.0;
// The timer value of a record that is not timed (hardware-only acquisition).
constexpr uint16_t kx1_untimed_timer = 800;
constexpr uint16_t kx1_largest_timer = 0xFFFF;

// Slot words after the analog ones.
constexpr size_t kx1_slot_counter0 = 0; // + positions
constexpr size_t kx1_slot_di = 2;       // + positions
