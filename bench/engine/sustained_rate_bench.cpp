// The engine at full speed: the fake body pushes 8-channel frames as fast as
// it can into an asynchronous data request whose callback checks every
// sample. The body yields while the buffer is more than half full, so this
// measures the engine rather than a race to overflow.
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "support/fake_device.h"
#include "verdicts.h"

namespace {

constexpr int channels = 8;
constexpr int push_chunk = 4096;       // samples per push
constexpr int request_block = 16384;   // samples per callback
constexpr int64_t samples_to_deliver = 200'000'000;
constexpr double target_rate = 50e6;

struct SequenceCheck {
    zk_u32 next_frame = 1; // frame 0 is the discarded first frame
    int64_t delivered = 0;
    int64_t lost = 0;
    int64_t duplicated = 0;
    int64_t misordered = 0;
    int64_t empty_blocks = 0; // 0-frame callbacks: the request saw an overflow
    std::mutex mutex;
    std::condition_variable done;

    static void callback(zk_u32, void* user, zk_u32* samples, zk_u32 frames) {
        static_cast<SequenceCheck*>(user)->check(samples, frames);
    }

    void check(const zk_u32* samples, zk_u32 frames) {
        if (frames == 0) ++empty_blocks;
        for (zk_u32 f = 0; f < frames; ++f, samples += channels) {
            const zk_u32 frame = samples[0] & 0xFFFFFF;
            for (int c = 0; c < channels; ++c)
                if (samples[c] != (zk_u32(c) << 24 | frame)) ++misordered;
            const zk_u32 ahead = (frame - next_frame) & 0xFFFFFF;
            if (ahead == 0) {
                next_frame = (frame + 1) & 0xFFFFFF;
            } else if (ahead < 0x800000) {
                lost += int64_t(ahead) * channels;
                next_frame = (frame + 1) & 0xFFFFFF;
            } else {
                duplicated += channels;
            }
        }
        bool finished;
        {
            std::lock_guard lock(mutex);
            delivered += int64_t(frames) * channels;
            finished = delivered >= samples_to_deliver;
        }
        if (finished) done.notify_all();
    }
};

void sustained_rate(benchmark::State& state) {
    int64_t delivered = 0, lost = 0, duplicated = 0, misordered = 0, overflowed = 0, empty_blocks = 0;
    double seconds = 0;
    for (auto _ : state) {
        FakeDevice device;
        device.script.continuous = true;
        device.script.continuous_chunk = push_chunk;
        device.script.yield_while_half_full = true;
        for (int c = 0; c < channels; ++c) device.configure_channel(zk_u32(c), 0, zk_u32(c), channels);
        double frequency = 1e6;
        device.set_sampling_frequency(&frequency);

        SequenceCheck check;
        const auto begin = std::chrono::steady_clock::now();
        device.start_acquisition(acquisition_timed);
        device.start_data_request(SequenceCheck::callback, -1, request_block, 1, &check);
        {
            std::unique_lock lock(check.mutex);
            check.done.wait(lock, [&] { return check.delivered >= samples_to_deliver; });
        }
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        state.SetIterationTime(elapsed);
        device.stop_acquisition();

        seconds += elapsed;
        delivered += check.delivered;
        lost += check.lost;
        duplicated += check.duplicated;
        misordered += check.misordered;
        empty_blocks += check.empty_blocks;
        // Refused by a full buffer; the first frame is dropped on purpose.
        overflowed += device.generated.load() - device.stored.load() - channels;
    }
    const double rate = double(delivered) / seconds;
    state.counters["samples/s"] = rate;
    state.counters["lost"] = double(lost);
    state.counters["duplicated"] = double(duplicated);
    state.counters["misordered"] = double(misordered);
    state.counters["overflowed"] = double(overflowed);
    state.counters["empty_blocks"] = double(empty_blocks);
    zk_bench::judge(state, "rate", rate, zk_bench::Goal::at_least, target_rate, "samples/s");
    zk_bench::judge(state, "samples_lost", double(lost + duplicated + misordered + overflowed) + double(empty_blocks),
                    zk_bench::Goal::at_most, 0);
}

BENCHMARK(sustained_rate)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
