/*
 * Runs the scripted FAKE device body, which pushes the sample sequence (channel << 24) | frame in
 * the chunks the script names, counts what was generated and stored, and can throw one of three
 * kinds of failure. A single mutex and condition variable carry every change that waiters,
 * release_body and the stop watch for. prepare_acquisition resets the counters and marks the body
 * running before the thread starts. The body's guard clears body_running on every exit, a throw
 * included. stop_acquisition_thread sets the stop flag under the mutex, so that a body blocked on
 * release wakes before the base class joins it.
 */
#include "fake_device.h"

#include <algorithm>
#include <stdexcept>
#include <thread>

namespace {

// Thrown by fail_now for FakeFailure::foreign.
struct ForeignFailure {}; // not derived from std::exception

int64_t steady_nanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

FakeDevice::~FakeDevice() {
    // The body uses members of this class: end it before they go.
    end_threads();
}

void FakeDevice::set_identity(const std::string& unique, const std::string& readable, const std::string& serial) {
    unique_identifier = unique;
    readable_unique_identifier = readable;
    serial_number = serial;
}

void FakeDevice::prepare_acquisition() {
    ++prepare_calls;
    if (script.fail_prepare) throw Error(55);
    generated.store(0);
    stored.store(0);
    std::lock_guard lock(mutex_);
    released_ = false;
    // Set here, so a waiter that starts before the thread runs still waits.
    body_running.store(current_acquisition_mode() != acquisition_hardware_only);
}

void FakeDevice::stop_acquisition_thread() {
    ++stop_thread_calls;
    {
        // A body blocked until released sees the stop before the join.
        std::lock_guard lock(mutex_);
        // Setting it under the mutex keeps the body's wait predicate from missing it between its
        // check and its sleep.
        stop_acquisition_flag.store(true);
    }
    changed_.notify_all();
    GenericDevice::stop_acquisition_thread();
}

void FakeDevice::release_body() {
    {
        std::lock_guard lock(mutex_);
        released_ = true;
    }
    changed_.notify_all();
}

bool FakeDevice::wait_for_generated(int64_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // Also true when the body ended short of count, so a caller tells the two cases apart by
    // reading generated.
    return changed_.wait_for(lock, timeout, [&] { return generated.load() >= count || !body_running.load(); });
}

bool FakeDevice::wait_for_body_end(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return !body_running.load(); });
}

void FakeDevice::fail_now() {
    switch (script.failure) {
    case FakeFailure::none:
        return;
    case FakeFailure::error:
        throw Error(script.fail_code, "%s", script.fail_text.c_str());
    case FakeFailure::standard:
        throw std::runtime_error(script.fail_text);
    case FakeFailure::foreign:
        throw ForeignFailure{};
    }
}

void FakeDevice::push_next(int n) {
    const int width = static_cast<int>(run_channels().size());
    const int64_t first = generated.load();
    if (static_cast<int>(chunk_.size()) < n) chunk_.resize(static_cast<size_t>(n));
    // Counted up rather than divided: benchmarks push at full speed.
    zk_u32 channel = static_cast<zk_u32>(first % width);
    // Example: 3 channels and 7 samples already generated give channel 1 and frame 2, the same
    // value fake_sample(7, 3) gives.
    zk_u32 frame = static_cast<zk_u32>((first / width) & 0xFFFFFF);
    for (int i = 0; i < n; ++i) {
        chunk_[static_cast<size_t>(i)] = channel << 24 | frame;
        if (++channel == static_cast<zk_u32>(width)) {
            channel = 0;
            frame = (frame + 1) & 0xFFFFFF;
        }
    }
    // Taken before push_samples, so it marks when the push began, not when it ended.
    last_push_ns.store(steady_nanoseconds());
    const int written = push_samples(chunk_.data(), n);
    stored += written;
    {
        std::lock_guard lock(mutex_);
        // Stored under the mutex so that a waiter checking generated cannot miss the notify that
        // follows.
        generated.store(first + n);
    }
    changed_.notify_all();
}

void FakeDevice::acquisition_body() {
    struct Running {
        FakeDevice& device;
        explicit Running(FakeDevice& d) : device(d) {}
        // Runs on a normal return and on a throw alike, so waiters on body_running are always
        // woken.
        ~Running() {
            {
                std::lock_guard lock(device.mutex_);
                device.body_running.store(false);
            }
            device.changed_.notify_all();
        }
    } running(*this);

    const bool fails = script.failure != FakeFailure::none;
    // Pushes n samples, cut where the failure is due; true once it is due.
    auto push = [&](int n) {
        // Example: fail_after 100, 90 generated, n 64 gives n 10; after that push generated is 100
        // and push returns true. With fail_after already reached, n is 0 and nothing is pushed.
        if (fails) n = static_cast<int>(std::min<int64_t>(n, std::max<int64_t>(script.fail_after - generated, 0)));
        if (n > 0) push_next(n);
        return fails && generated.load() >= script.fail_after;
    };

    for (int n : script.chunks) {
        // With check_stop off, stopping() is always false and the chunks all go out.
        if (stopping()) return;
        if (push(n)) fail_now();
    }
    if (script.block_until_released) {
        std::unique_lock lock(mutex_);
        // The predicate guards against spurious wakeups; a stop counts only when check_stop is on.
        changed_.wait(lock, [&] { return released_ || stopping(); });
    }
    while (script.continuous && !stopping()) {
        if (script.yield_while_half_full) {
            while (buffered_samples() > script.capacity / 2 && !stopping()) std::this_thread::yield();
        }
        if (push(script.continuous_chunk)) fail_now();
        if (script.pace.count() > 0) std::this_thread::sleep_for(script.pace);
    }
    // Reached when the script ends or a stop is seen; with FakeFailure::none this returns and the
    // body ends normally.
    fail_now();
}
