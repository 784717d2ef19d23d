#pragma once
// The WENO-9322's data interface: frames sampled on the divided 800 kHz
// clock, packed into 1040-byte blocks that go to the host's queue, wait in the
// module's FIFO under the RTS/CTS handshake, or are dropped whole.
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

#include "module_model.h"

namespace sim::weno9 {

constexpr unsigned input_count = 4;
constexpr unsigned range_count = 4;
constexpr size_t samples_per_block = 512;
constexpr size_t sample_bytes = 2 * samples_per_block;
constexpr size_t trailer_bytes = 16;
constexpr size_t block_bytes = sample_bytes + trailer_bytes;
// Trailer: block number (4 bytes, little-endian), sample sum, flags, zeros.
constexpr size_t trailer_checksum = 4;
constexpr size_t trailer_flags = 5;
constexpr uint8_t flag_blocks_dropped = 0x02;
// The module's own FIFO holds whole blocks only.
constexpr size_t module_fifo_bytes = 64 * 1024;
constexpr size_t module_fifo_blocks = module_fifo_bytes / block_bytes;
// One tick of the 800 kHz sampling clock; a frame every d + 1 ticks.
constexpr int64_t sampling_tick_ns = 1250;
constexpr uint16_t mid_code = 0x8000;

enum class Values { fixed, self_describing, demo };

// What an input reads.
struct Signals {
    Values values = Values::fixed;
    std::array<uint16_t, input_count> codes{mid_code, mid_code, mid_code, mid_code};

    // Conversion n of input at range, taken at model time time_ns.
    uint16_t code(unsigned input, unsigned range, uint64_t n, int64_t time_ns) const;
};

// What 40 := 1 latches.
struct StreamSetup {
    uint8_t mask = 0;
    uint8_t divider = 0;
    std::array<uint8_t, input_count> ranges{};
};

// Whether the data interface takes blocks now.
struct DataLink {
    ModulePorts* ports = nullptr; // none before the model met its module
    unsigned interface = 1;
    bool usable = false;    // a handle open in synchronous FIFO mode
    bool handshake = false; // RTS/CTS
};

class DataStream {
public:
    void start(int64_t t0, const StreamSetup& setup);
    // The block being filled is dropped; finished blocks in the FIFO still go out.
    void stop() { running_ = false; }
    bool running() const { return running_; }

    // Takes every frame due until model time t and moves blocks as the link allows.
    void run_to(int64_t t, const DataLink& link, const Signals& signals);
    // The model time by which wanted more bytes will be ready to go, if ever.
    std::optional<int64_t> output_due(size_t wanted, int64_t now) const;
    // A closed handle takes the module FIFO's blocks with it.
    void discard_fifo() { fifo_.clear(); }

    void stall_until(int64_t t) { stall_until_ = t; }
    void corrupt_block(std::optional<uint64_t> k) { corrupt_block_ = k; }
    // Block k is lost if it has to wait in the FIFO; one that goes straight to the host spends the knob.
    void drop_block(std::optional<uint64_t> k) { drop_block_ = k; }
    // Whether blocks were dropped since the last call.
    bool take_overflow() {
        const bool overflow = overflow_;
        overflow_ = false;
        return overflow;
    }

    uint64_t produced() const { return next_block_; }
    uint64_t delivered() const { return delivered_; }
    uint64_t dropped() const { return dropped_; }

private:
    using Block = std::array<uint8_t, block_bytes>;

    uint64_t blocks_due(int64_t t) const;
    int64_t block_time(uint64_t k) const;
    void make_block(uint64_t k, const Signals& signals, Block& block);
    void drop(uint64_t count);
    void drain(const DataLink& link);

    bool running_ = false;
    StreamSetup setup_;
    std::array<uint8_t, input_count> inputs_{}; // of the mask, ascending
    unsigned channels_ = 1;
    int64_t t0_ = 0;
    int64_t frame_ns_ = sampling_tick_ns;
    uint64_t next_block_ = 0;
    uint64_t delivered_ = 0;
    uint64_t dropped_ = 0;
    bool gap_ = false; // blocks dropped since the last one that went out
    bool overflow_ = false;
    int64_t stall_until_ = 0;
    std::optional<uint64_t> corrupt_block_;
    std::optional<uint64_t> drop_block_;
    std::deque<Block> fifo_;
    Block scratch_{}; // a block on its way straight to the host
};

} // namespace sim::weno9
