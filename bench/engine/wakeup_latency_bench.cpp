// From the start of a push to the entry of the data-request callback, with a
// block of exactly one push. Pushes are paced so that each one finds the
// data-request thread waiting.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "support/fake_device.h"
#include "verdicts.h"

namespace {

using namespace std::chrono_literals;

// Measures, for each data-request mode, how long after a fake device's push the callback runs,
// collecting a fixed number of latencies per run and judging their median. The callback reads the
// device's last push timestamp through LatencyLog, records values under the mutex up to the cap,
// and wakes the benchmark thread. That thread must return from its wait before the acquisition is
// stopped.
constexpr int channels = 8;
constexpr int push = 64; // samples: 8 frames
constexpr size_t wakeups = 5000;
constexpr double target_median_us = 100.0;

struct LatencyLog {
    FakeDevice* device = nullptr;
    std::vector<double> microseconds;
    std::mutex mutex;
    std::condition_variable done;

    // Latency is the steady clock's current time minus the device's last_push_ns, both in
    // nanoseconds, divided by 1000 to give microseconds. Callbacks that arrive after the cap is
    // reached are not recorded.
    static void callback(zk_u32, void* user, zk_u32*, zk_u32) {
        auto& log = *static_cast<LatencyLog*>(user);
        const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                std::chrono::steady_clock::now().time_since_epoch())
                                .count();
        const double latency = double(now - log.device->last_push_ns.load()) / 1000.0;
        std::lock_guard lock(log.mutex);
        if (log.microseconds.size() < wakeups) log.microseconds.push_back(latency);
        if (log.microseconds.size() == wakeups) log.done.notify_all();
    }
};

void wakeup_latency(benchmark::State& state) {
    // Argument 1 selects start_data_request_sync and 0 the asynchronous start_data_request. Both
    // use a block of exactly one push, so each push yields one callback.
    const bool synchronous = state.range(0) != 0;
    std::vector<double> all;
    for (auto _ : state) {
        FakeDevice device;
        device.script.chunks = {channels}; // the discarded first frame
        device.script.continuous = true;
        device.script.continuous_chunk = push;
        device.script.pace = 200us;
        for (int c = 0; c < channels; ++c) device.configure_channel(zk_u32(c), 0, zk_u32(c), channels);
        double frequency = 1e5;
        device.set_sampling_frequency(&frequency);

        LatencyLog log;
        log.device = &device;
        log.microseconds.reserve(wakeups);
        device.start_acquisition(acquisition_timed);
        if (synchronous) device.start_data_request_sync(LatencyLog::callback, -1, push, 1, &log);
        else device.start_data_request(LatencyLog::callback, -1, push, 1, &log);
        {
            std::unique_lock lock(log.mutex);
            log.done.wait(lock, [&] { return log.microseconds.size() >= wakeups; });
        }
        device.stop_acquisition();
        all.insert(all.end(), log.microseconds.begin(), log.microseconds.end());
    }
    std::sort(all.begin(), all.end());
    // This takes the upper middle element: with one iteration of 5000 values it is index 2500, and
    // the 99th percentile is index 4950. Only the median is judged; p99 and max are shown as
    // counters.
    const double median = all[all.size() / 2];
    const double p99 = all[all.size() * 99 / 100];
    state.counters["median_us"] = median;
    state.counters["p99_us"] = p99;
    state.counters["max_us"] = all.back();
    zk_bench::judge(state, "median", median, zk_bench::Goal::at_most, target_median_us, "us");
}

BENCHMARK(wakeup_latency)->ArgName("sync")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
