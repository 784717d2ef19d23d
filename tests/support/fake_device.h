#pragma once
// A scripted device of type "FAKE" for tests and benchmarks of the device base
// and the acquisition engine. It is no card model: its body pushes
// self-describing samples, (channel << 24) | frame index, as its script says.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "core/generic_device.h"

enum class FakeFailure {
    none,
    error,    // throws Error(fail_code, fail_text)
    standard, // throws std::runtime_error(fail_text)
    foreign,  // throws something that is no std::exception
};

struct FakeScript {
    // Pushed once each, in order, before anything else.
    std::vector<int> chunks;
    // Waits after the chunks until release_body() (or, when check_stop, a stop).
    bool block_until_released = false;
    // Then pushes chunks of continuous_chunk samples until stopped.
    bool continuous = false;
    int continuous_chunk = 64;
    std::chrono::microseconds pace{0}; // sleep after each continuous push
    bool yield_while_half_full = false; // waits for the reader instead of overflowing
    // Once fail_after samples are generated (or the script ends), throws.
    FakeFailure failure = FakeFailure::none;
    int64_t fail_after = 0;
    int fail_code = 0;
    std::string fail_text;
    // Checks the stop flag between pushes; off, the body ignores stops.
    bool check_stop = true;
    bool fail_prepare = false; // prepare_acquisition throws Error(55)
    int capacity = default_buffer_capacity;
};

// Sample k of a run (0-based, the discarded first frame included).
constexpr zk_u32 fake_sample(int64_t k, int channels) {
    return static_cast<zk_u32>((k % channels) << 24 | ((k / channels) & 0xFFFFFF));
}

class FakeDevice : public GenericDevice {
public:
    FakeDevice() = default;
    FakeDevice(const FakeDevice& other) : GenericDevice(other), script(other.script) {}
    ~FakeDevice() override;

    std::unique_ptr<GenericDevice> clone() const override { return std::make_unique<FakeDevice>(*this); }
    const char* type_name() const override { return "FAKE"; }
    void identify() override {}

    void set_identity(const std::string& unique, const std::string& readable, const std::string& serial);

    void prepare_acquisition() override;
    void acquisition_body() override;
    int buffer_capacity() override { return script.capacity; }
    void stop_acquisition_thread() override;

    // Lets a body waiting under block_until_released go on.
    void release_body();
    // Waits until the body has pushed count samples or ended; false on timeout.
    bool wait_for_generated(int64_t count, std::chrono::milliseconds timeout);
    bool wait_for_body_end(std::chrono::milliseconds timeout);

    // Set before a start; read by the body while it runs.
    FakeScript script;

    std::atomic<int> prepare_calls{0};
    std::atomic<int> stop_thread_calls{0};
    std::atomic<int64_t> generated{0};         // samples handed to push_samples
    std::atomic<int64_t> stored{0};            // samples push_samples reported stored
    std::atomic<int64_t> last_push_ns{0};      // steady clock when the latest push began
    std::atomic<bool> body_running{false};

    // The engine's own view, for assertions.
    using GenericDevice::buffered_samples;
    int configured_channels() const { return configured_channel_count(); }
    bool stop_requested() const { return stop_acquisition_flag.load(); }

private:
    // Pushes the next n samples of the sequence; false when the failure fired.
    void push_next(int n);
    void fail_now();
    bool stopping() const { return script.check_stop && stop_acquisition_flag.load(); }

    std::mutex mutex_;
    std::condition_variable changed_;
    bool released_ = false;
    std::vector<zk_u32> chunk_;
};
