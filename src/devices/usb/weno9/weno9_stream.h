#pragma once
// The WENO-9322's stream: the timing divider, the read size and ring of a run,
// and the decode of whole blocks into frames in channel-list order. Pure
// functions of memory, so tests and the benchmark feed them without a module.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "devices/usb/weno9/kx4_packet.h"
#include "zorek_lyn36.h"

// The 8-bit divider for a frequency: the rate is clock / (divider + 1).
// Rates above the clock give 0, below clock / 256 (and NaN) give 255; a rate
// that is exactly clock / n gives n - 1, however it was rounded on its way.
uint8_t weno9_divider_for(double frequency);
// The rate a divider runs the stream at.
double weno9_frequency_of(uint8_t divider);

// How a run reads and rearranges the stream.
struct Weno9ReadPlan {
    size_t blocks;      // most per read, at least one: about a hundredth of a second
    size_t read_size;   // most bytes per read
    size_t ring_length; // samples per push: whole frames
};
Weno9ReadPlan weno9_read_plan(double frequency, size_t channels);

// The bytes of the next read: the whole blocks queued, at most read_size;
// with less than a block queued, one block (the read waits for it, so a
// stream that stops ends in a short read).
size_t weno9_next_read(size_t queued, size_t read_size);

// Whether data may have been lost before a read: read bytes were just taken
// and queued is what the host's queue held right after. The module drops
// blocks only once that queue has no room for another one, and only the
// reader frees it, so the first read after a loss leaves this mark behind it.
bool weno9_queue_was_full(size_t read, size_t queued);

// The ring a run's blocks are decoded into. positions[j] is the channel-list
// index of the j-th input in the stream (inputs ascending).
class Weno9Ring {
public:
    Weno9Ring(std::vector<size_t> positions, size_t length);

    // Checks every 1040-byte block of bytes (Error 112 on a checksum
    // mismatch, before any of that block's samples are taken), places each
    // sample at its frame's channel-list position and hands every filled ring
    // to push(const zk_u32*, int). An incomplete ring waits for the next call.
    template <class Push>
    void decode(std::span<const uint8_t> bytes, Push&& push);
    // Hands the whole frames of an incomplete ring to push, before a gap;
    // a frame begun stays for the next decode.
    template <class Push>
    void flush(Push&& push);

    size_t length() const { return values_.size(); }

private:
    std::vector<size_t> positions_;
    std::vector<zk_u32> values_;
    size_t index_ = 0;    // into values_
    size_t position_ = 0; // within the stream's frame
};

template <class Push>
void Weno9Ring::decode(std::span<const uint8_t> bytes, Push&& push) {
    const size_t width = positions_.size();
    const size_t length = values_.size();
    for (size_t at = 0; at + kx4_block_size <= bytes.size(); at += kx4_block_size) {
        const std::span<const uint8_t, kx4_block_size> block(bytes.data() + at, kx4_block_size);
        kx4_check_block_checksum(block);
        for (size_t s = 0; s < kx4_block_data_size; s += 2) {
            values_[index_ - position_ + positions_[position_]] = zk_u32(block[s]) | zk_u32(block[s + 1]) << 8;
            if (++position_ == width) position_ = 0;
            if (++index_ == length) {
                index_ = 0;
                push(values_.data(), static_cast<int>(length));
            }
        }
    }
}

template <class Push>
void Weno9Ring::flush(Push&& push) {
    const size_t whole = index_ - position_;
    if (whole == 0) return;
    push(values_.data(), static_cast<int>(whole));
    std::copy(values_.begin() + static_cast<std::ptrdiff_t>(whole),
              values_.begin() + static_cast<std::ptrdiff_t>(whole + positions_.size()), values_.begin());
    index_ = position_;
}
