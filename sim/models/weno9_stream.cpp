/*
 * Generates the module's sample stream in model time. Signals gives each conversion's code.
 * DataStream turns the latched setup into frames and packs 512 samples plus a 16-byte trailer into
 * numbered blocks. Each block then goes straight to the host's queue, waits in the module FIFO, or
 * is dropped. A run begins with start, then run_to is called with rising model times, and
 * output_due says when enough bytes will be ready. The stall, corrupt and drop knobs change what
 * run_to does.
 */
#include "models/weno9_stream.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace sim::weno9 {

namespace {

constexpr double range_full_scale[range_count] = {10.0, 5.0, 2.0, 1.0};
constexpr double demo_amplitude_volts = 0.9;
constexpr double demo_base_hz = 10.0;
constexpr unsigned self_describing_input_shift = 14;
constexpr unsigned self_describing_range_shift = 12;
constexpr uint64_t self_describing_index_mask = 0xFFF;

} // namespace

uint16_t Signals::code(unsigned input, unsigned range, uint64_t n, int64_t time_ns) const {
    switch (values) {
    case Values::fixed:
        return codes[input];
    case Values::self_describing:
        // Packs the input, the range and the low 12 bits of the frame number: input 2, range 1 and
        // frame 5 give 0x8000 | 0x1000 | 5 = 0x9005.
        return static_cast<uint16_t>(input << self_describing_input_shift | range << self_describing_range_shift |
                                     (n & self_describing_index_mask));
    case Values::demo: {
        const double seconds = double(time_ns) * 1e-9;
        const double volts = demo_amplitude_volts * std::sin(2 * std::numbers::pi * demo_base_hz * (input + 1) * seconds);
        // Scales volts to the range's full scale around mid_code: 0.9 V on range 3 (1.0) gives
        // round(32768 + 0.9 × 32768) = 62259; the clamp keeps any result within 16 bits.
        const double code = std::round(mid_code + volts / range_full_scale[range] * mid_code);
        return static_cast<uint16_t>(std::clamp(code, 0.0, 65535.0));
    }
    }
    return mid_code;
}

void DataStream::start(int64_t t0, const StreamSetup& setup) {
    running_ = true;
    setup_ = setup;
    channels_ = 0;
    for (unsigned input = 0; input < input_count; ++input)
        if (setup.mask & (1u << input)) inputs_[channels_++] = static_cast<uint8_t>(input);
    t0_ = t0;
    // A divider of 7 gives 8 ticks, so 10000 ns per frame.
    frame_ns_ = (int64_t(setup.divider) + 1) * sampling_tick_ns;
    next_block_ = delivered_ = dropped_ = 0;
    gap_ = false;
}

// Frame f is taken at t0 + f * frame; block k is whole with sample 512 k + 511.
uint64_t DataStream::blocks_due(int64_t t) const {
    if (t < t0_) return 0;
    // Frame 0 is taken at t0 itself, hence the +1: with 2 channels, t = t0 + 255 frames gives 256
    // frames, which is 512 samples and one whole block.
    const uint64_t frames = uint64_t((t - t0_) / frame_ns_) + 1;
    return frames * channels_ / samples_per_block;
}

int64_t DataStream::block_time(uint64_t k) const {
    // With 3 channels, block 0 ends with sample 511, which lies in frame 170, so the block is
    // whole at t0 + 170 frames.
    const uint64_t last_frame = (samples_per_block * k + samples_per_block - 1) / channels_;
    return t0_ + int64_t(last_frame) * frame_ns_;
}

void DataStream::make_block(uint64_t k, const Signals& signals, Block& block) {
    // When the channel count doesn't divide 512, a block starts mid-frame: with 3 channels, block
    // 1 starts in frame 170 at position 2.
    uint64_t frame = samples_per_block * k / channels_;
    unsigned position = unsigned(samples_per_block * k % channels_);
    uint8_t sum = 0;
    for (size_t s = 0; s < samples_per_block; ++s) {
        const unsigned input = inputs_[position];
        const uint16_t code = signals.code(input, setup_.ranges[input], frame, t0_ + int64_t(frame) * frame_ns_);
        block[2 * s] = static_cast<uint8_t>(code);
        block[2 * s + 1] = static_cast<uint8_t>(code >> 8);
        // The trailer's checksum is the sum of all 1024 sample bytes modulo 256.
        sum = static_cast<uint8_t>(sum + block[2 * s] + block[2 * s + 1]);
        if (++position == channels_) position = 0, ++frame;
    }
    std::fill(block.begin() + sample_bytes, block.end(), 0);
    for (unsigned i = 0; i < 4; ++i) block[sample_bytes + i] = static_cast<uint8_t>(k >> (8 * i));
    // The corrupt knob raises this one block's checksum by one and is then spent.
    if (corrupt_block_ == k) {
        ++sum;
        corrupt_block_.reset();
    }
    block[sample_bytes + trailer_checksum] = sum;
    // The flag reports drops since the previous block was made; clearing gap_ here means only the
    // first block after a gap carries it.
    block[sample_bytes + trailer_flags] = gap_ ? flag_blocks_dropped : 0;
    gap_ = false;
}

void DataStream::drop(uint64_t count) {
    // A knob aimed at a block that is lost anyway is spent.
    const auto spent = [&](std::optional<uint64_t>& knob) {
        if (knob && *knob >= next_block_ && *knob < next_block_ + count) knob.reset();
    };
    spent(corrupt_block_);
    spent(drop_block_);
    next_block_ += count;
    dropped_ += count;
    gap_ = overflow_ = true;
}

void DataStream::drain(const DataLink& link) {
    // Blocks go out oldest first, and each one only when the host's queue has room for all of its
    // 1040 bytes.
    while (!fifo_.empty() && link.usable && link.ports && link.ports->space(link.interface) >= block_bytes) {
        link.ports->deliver(link.interface, fifo_.front().data(), block_bytes);
        fifo_.pop_front();
        ++delivered_;
    }
}

void DataStream::run_to(int64_t t, const DataLink& link, const Signals& signals) {
    const uint64_t due = running_ ? blocks_due(t) : 0;
    while (next_block_ < due) {
        if (!link.usable) {
            drop(due - next_block_);
            break;
        }
        // A block that is whole before the stall ends cannot reach the host; at most it can wait
        // in the FIFO.
        const bool stalled = block_time(next_block_) < stall_until_;
        if (!stalled) drain(link);
        // A block goes straight to the host only when no FIFO block waits ahead of it, which keeps
        // the blocks in order.
        const bool to_host = !stalled && fifo_.empty() && link.ports && link.ports->space(link.interface) >= block_bytes;
        if (drop_block_ == next_block_) {
            drop_block_.reset();
            // A FIFO that fails to hold it: only a block that has to wait there is lost.
            if (!to_host) {
                drop(1);
                continue;
            }
        }
        // Without RTS/CTS the module FIFO takes nothing; with it, at most module_fifo_blocks (63)
        // blocks wait.
        if (to_host || (link.handshake && fifo_.size() < module_fifo_blocks)) {
            Block& block = to_host ? scratch_ : fifo_.emplace_back();
            make_block(next_block_++, signals, block);
            if (to_host) {
                link.ports->deliver(link.interface, block.data(), block_bytes);
                ++delivered_;
            }
            continue;
        }
        // No room anywhere: nothing changes before the stall ends, if it ends
        // before t (the host's queue frees only when the host reads).
        const uint64_t until = stalled ? std::min(due, blocks_due(stall_until_ - 1)) : due;
        // Every block that is whole before the stall ends is dropped at once, since
        // blocks_due(stall_until_ - 1) counts them; the loop then carries on as if the stall were
        // over.
        drop(until - next_block_);
    }
    // Blocks left in the FIFO go out only once the stall has ended by t.
    if (t >= stall_until_) drain(link);
}

std::optional<int64_t> DataStream::output_due(size_t wanted, int64_t now) const {
    // Waiting blocks go as soon as the reader has made room.
    if (!fifo_.empty()) return std::max(now, stall_until_);
    // A stopped stream makes no more blocks, so once its FIFO is empty nothing more comes.
    if (!running_) return std::nullopt;
    const uint64_t blocks = std::max<uint64_t>(1, (wanted + block_bytes - 1) / block_bytes);
    // Enough bytes are ready when the last needed block is whole: 2000 bytes need 2 blocks, so the
    // time of block next_block_ + 1, but never before the stall ends.
    return std::max(block_time(next_block_ + blocks - 1), stall_until_);
}

} // namespace sim::weno9
