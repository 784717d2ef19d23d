// Decoding the WENO-9 stream from memory: block checks, the ring in list
// order and the pushes into a sample buffer that the benchmark empties. The
// module streams at most 6.4 MB/s (4 inputs at 800 000 frames/s); the decode
// must manage about fifty times that, which no per-sample lock would allow.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "core/cyclic_buffer.h"
#include "devices/usb/weno9/weno9_stream.h"
#include "verdicts.h"

namespace {

constexpr double target_bytes_per_second = 300e6;

// blocks of 1040 bytes with good sums: 512 samples counting up, a trailer.
std::vector<uint8_t> stream_of(size_t blocks) {
    std::vector<uint8_t> bytes;
    bytes.reserve(blocks * kx4_block_size);
    for (size_t k = 0; k < blocks; ++k) {
        uint8_t sum = 0;
        for (size_t s = 0; s < kx4_block_data_size; ++s) {
            const uint8_t byte = static_cast<uint8_t>(k * 31 + s * 7);
            bytes.push_back(byte);
            sum = static_cast<uint8_t>(sum + byte);
        }
        for (size_t t = 0; t < kx4_block_size - kx4_block_data_size; ++t)
            bytes.push_back(t == kx4_block_checksum_offset - kx4_block_data_size ? sum : 0);
    }
    return bytes;
}

void decode(benchmark::State& state) {
    const size_t channels = static_cast<size_t>(state.range(0));
    const size_t blocks = static_cast<size_t>(state.range(1));
    // The read plan that gives these blocks per read at the fastest rate.
    const Weno9ReadPlan plan{blocks, blocks * kx4_block_size,
                             (blocks * 512 + channels) / channels * channels};
    std::vector<size_t> positions;
    for (size_t c = 0; c < channels; ++c) positions.push_back(channels - 1 - c);
    Weno9Ring ring(positions, plan.ring_length);
    const std::vector<uint8_t> bytes = stream_of(blocks);
    CyclicBuffer<zk_u32> buffer(static_cast<int>(4 * plan.ring_length));
    std::vector<zk_u32> drained(4 * plan.ring_length);

    int64_t processed = 0;
    const auto begin = std::chrono::steady_clock::now();
    for (auto _ : state) {
        ring.decode(bytes, [&](const zk_u32* samples, int n) {
            if (buffer.write(samples, n) < n) state.SkipWithError("buffer full");
        });
        buffer.read(drained.data(), buffer.size());
        processed += static_cast<int64_t>(bytes.size());
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    const double rate = seconds > 0 ? static_cast<double>(processed) / seconds : 0;
    state.SetBytesProcessed(processed);
    state.counters["MB/s"] = rate / 1e6;
    state.counters["x_module"] = rate / 6.4e6;
    zk_bench::judge(state, "rate", rate, zk_bench::Goal::at_least, target_bytes_per_second, "B/s");
}

} // namespace

BENCHMARK(decode)
    ->ArgNames({"channels", "blocks"})
    ->ArgsProduct({{1, 3, 4}, {1, 62}})
    ->Unit(benchmark::kMicrosecond);
