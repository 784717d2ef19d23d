// Samples through the device ring, against plain memcpy of the same bytes
// over the same working set (two arrays of the ring's size), so the ratio
// shows what the ring's bookkeeping and its two copies cost.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/cyclic_buffer.h"
#include "core/generic_device.h"
#include "verdicts.h"

namespace {

// Each iteration times a fixed volume of samples written into and read back out of a CyclicBuffer,
// then the same volume copied by memcpy, and the two rates are compared as a ratio that must reach
// the target. Only the ring's pass is reported as the iteration's manual time. The memcpy time is
// summed separately and used only for the ratio.
constexpr int ring_samples = default_buffer_capacity;
constexpr int64_t samples_per_pass = 2 * int64_t(ring_samples); // every pass wraps twice
constexpr double target_ratio = 0.40;

double seconds_since(std::chrono::steady_clock::time_point begin) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

void ring_throughput(benchmark::State& state) {
    // The argument is a chunk size in bytes, turned into samples: 1024 gives 256 and 64 * 1024
    // gives 16384.
    const int chunk = static_cast<int>(state.range(0)) / int(sizeof(uint32_t));
    std::vector<uint32_t> source(static_cast<size_t>(chunk), 0x01020304u);
    std::vector<uint32_t> destination(static_cast<size_t>(chunk));
    CyclicBuffer<uint32_t> ring(ring_samples);
    // A reader half a ring behind, so writes and reads walk the whole ring.
    std::vector<uint32_t> standing(ring_samples / 2);
    // Each inner step writes a chunk and then reads one back, so the fill returns to half the
    // capacity after every step instead of drifting toward full or empty.
    ring.write(standing.data(), static_cast<int>(standing.size()));

    std::vector<uint32_t> flat_source(ring_samples, 0x05060708u), flat_destination(ring_samples);
    double ring_seconds = 0, memcpy_seconds = 0;
    int64_t bytes = 0;
    for (auto _ : state) {
        auto begin = std::chrono::steady_clock::now();
        for (int64_t done = 0; done < samples_per_pass; done += chunk) {
            ring.write(source.data(), chunk);
            ring.read(destination.data(), chunk);
            benchmark::DoNotOptimize(destination.data());
        }
        benchmark::ClobberMemory();
        const double ring_pass = seconds_since(begin);

        begin = std::chrono::steady_clock::now();
        size_t position = 0;
        for (int64_t done = 0; done < samples_per_pass; done += chunk) {
            // The copy wraps to the start rather than running past the end, so the memcpy sweeps
            // ring-sized arrays the way the ring's positions do.
            if (position + size_t(chunk) > flat_source.size()) position = 0;
            std::memcpy(&flat_destination[position], &flat_source[position], sizeof(uint32_t) * size_t(chunk));
            position += size_t(chunk);
            benchmark::DoNotOptimize(flat_destination.data());
        }
        benchmark::ClobberMemory();
        const double memcpy_pass = seconds_since(begin);

        state.SetIterationTime(ring_pass);
        ring_seconds += ring_pass;
        memcpy_seconds += memcpy_pass;
        bytes += samples_per_pass * int64_t(sizeof(uint32_t));
    }
    const double gib = double(1 << 30);
    const double ring_rate = double(bytes) / ring_seconds / gib;
    const double memcpy_rate = double(bytes) / memcpy_seconds / gib;
    // Both rates divide the same byte count, so the ratio equals memcpy time over ring time. A
    // memcpy total of 4 ms against a ring total of 10 ms gives 0.40, which just meets the target.
    const double ratio = ring_rate / memcpy_rate;
    state.counters["ring_GiB/s"] = ring_rate;
    state.counters["memcpy_GiB/s"] = memcpy_rate;
    state.counters["ratio"] = ratio;
    zk_bench::judge(state, "ratio", ratio, zk_bench::Goal::at_least, target_ratio);
}

BENCHMARK(ring_throughput)->Arg(1024)->Arg(64 * 1024)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace
