#pragma once
// The WENO-9322's control registers (8-bit addresses, reached through the
// KX4 protocol), its interfaces and the clock of its converter.
#include <cstddef>
#include <cstdint>

// Interface keys: the control interface speaks KX4, the data interface streams blocks.
constexpr int weno9_control_key = 930;
constexpr int weno9_data_key = 931;

constexpr uint8_t weno9_register_di = 0;           // read 1: the 4-bit input port
constexpr uint8_t weno9_register_do = 1;           // write 1: the 2-bit output port
constexpr uint8_t weno9_register_first_range = 16; // write 1: range index of input 0; 17-19 inputs 1-3
constexpr uint8_t weno9_register_mask = 24;        // write 1: bit n enables input n in the stream
constexpr uint8_t weno9_register_divider = 32;     // write 1: the stream runs at clock / (d + 1)
constexpr uint8_t weno9_register_stream = 40;      // write 1: 1 runs the stream, 0 stops it
constexpr uint8_t weno9_register_single = 64;      // read 8: the last single reading, inputs 0-3, 16-bit LE
constexpr uint8_t weno9_register_convert = 80;     // write 1: 1 takes a single reading

constexpr uint8_t weno9_stream_run = 1;
constexpr uint8_t weno9_stream_stop = 0;
constexpr uint8_t weno9_convert_now = 1;

// Inputs of the module, and the one byte each holds in a single reading.
constexpr size_t weno9_inputs = 4;
constexpr size_t weno9_single_reading_size = 2 * weno9_inputs;

// The converter clock: divider 0 gives the fastest rate, 255 the slowest.
constexpr double weno9_clock_hz = 800000;
constexpr uint8_t weno9_slowest_divider = 255;

// D2XX's numbering: the RTS/CTS handshake, and the synchronous FIFO bit mode of the data interface.
constexpr uint16_t weno9_flow_rts_cts = 0x0100;
constexpr uint8_t weno9_bit_mask = 0xFF;
constexpr uint8_t weno9_bit_mode_sync_fifo = 0x40;

// After the stream stops, the module needs this long before the data interface is reopened.
constexpr int64_t weno9_stop_settle_us = 100000;

// The drain of the hardware-only mode reads this much at a time.
constexpr size_t weno9_drain_piece = 1000;
// Stream reads hold at most about this share of a second of samples, so the
// host's queue stays near empty while the acquisition thread keeps up.
constexpr double weno9_read_seconds = 0.01;
// The reader's pause while the queue holds no whole block: short against
// what the queue holds, so a late wake-up still finds room.
constexpr int64_t weno9_idle_us = 2000;
// D2XX's receive queue of the data interface. A late thread lets it fill;
// under RTS/CTS the module's own FIFO (64 KiB) holds the next blocks, and
// beyond that the module drops whole blocks and tells nobody.
constexpr size_t weno9_host_queue_bytes = 1024 * 1024;
// Samples in one stream block.
constexpr size_t weno9_block_samples = 512;
