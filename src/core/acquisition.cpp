// The channel list, the start and stop of an acquisition, the acquisition
// thread and the sample buffer it fills.
#include <algorithm>
#include <exception>

#include "core/generic_device.h"

void GenericDevice::configure_channel(zk_u32 param0, zk_u32 param1, zk_u32 index, int count) {
    const ChannelEntry entry{param0, param1};
    const std::optional<ChannelRules> rules = channel_rules();
    if (rules) check_channel_entry(*rules, *this, entry, count);
    if (acquisition_mode.load() != acquisition_idle) throw Error(100);
    channel_list_.set(index, entry, count, [&](const ChannelListView& list) {
        if (rules && rules->in_list) rules->in_list(list, index, entry);
    });
}

void GenericDevice::check_acquisition_config() { channel_list_.complete(); }

void GenericDevice::clear_acquisition_config() {
    channel_list_.clear();
    sampling_frequency.store(-1.0);
}

void GenericDevice::set_sampling_frequency(double* frequency) {
    const ChannelSnapshot list = channel_list_.complete();
    *frequency = clamp_sampling_frequency(*frequency, *list);
    sampling_frequency.store(*frequency);
}

void GenericDevice::start_acquisition(zk_u32 mode) {
    if (runs_on_this_thread()) throw Error(100);
    RunTurn turn(*this);
    if (acquisition_mode.load() != acquisition_idle) throw Error(100);
    if (mode == acquisition_idle) throw Error(102);
    const ChannelSnapshot list = take_run_list();
    if (mode == acquisition_timed && !(sampling_frequency.load() > 0.0)) throw Error(105);
    // The list or the parameters may have changed since the frequency was set.
    if (mode == acquisition_timed)
        sampling_frequency.store(clamp_sampling_frequency(sampling_frequency.load(), *list));

    // Threads of an earlier run are joined by its stop; never overwrite a joinable one.
    if (acquisition_thread_object.joinable()) acquisition_thread_object.join();
    acquisition_failed.store(0);
    stop_acquisition_flag.store(false);
    parking.rearm();
    {
        std::lock_guard lock(buffer_mutex);
        overflow = false;
        sample_counter = 0;
        acquisition_error = Error(-1, "%s", "");
    }
    acquisition_mode.store(mode);
    try {
        if (mode != acquisition_hardware_only) create_buffer();
        prepare_acquisition();
        if (mode == acquisition_hardware_only) return;
        acquisition_thread_object = std::thread(&GenericDevice::acquisition_thread, this);
    } catch (...) {
        // Lets a family join helper threads that its preparation started.
        stop_acquisition_flag.store(true);
        try {
            stop_acquisition_thread();
        } catch (...) {
        }
        acquisition_mode.store(acquisition_idle);
        delete_buffer();
        throw;
    }
}

bool GenericDevice::pause_unless_stopped(std::chrono::microseconds duration) {
    std::unique_lock lock(pause_mutex);
    return !pause_condition.wait_for(lock, duration, [this] { return stop_acquisition_flag.load(); });
}

void GenericDevice::stop_acquisition_thread() {
    stop_acquisition_flag.store(true);
    {
        // Under the pause's lock: a body between its check and its wait still wakes.
        std::lock_guard lock(pause_mutex);
    }
    pause_condition.notify_all();
    parking.release_all();
    if (!on_acquisition_thread() && acquisition_thread_object.joinable()) acquisition_thread_object.join();
}

void GenericDevice::stop_acquisition() {
    // From the callback it would join the thread that runs it.
    if (runs_on_this_thread()) throw Error(100);
    RunTurn turn(*this);
    if (acquisition_mode.load() == acquisition_idle) throw Error(101);
    end_data_request();
    stop_acquisition_thread();
    acquisition_mode.store(acquisition_idle);
    delete_buffer();
    clear_acquisition_config();
    // The stop is complete; the caller hears what ended the run.
    if (acquisition_failed.exchange(0)) {
        std::unique_lock lock(buffer_mutex);
        const Error failure = acquisition_error;
        lock.unlock();
        throw failure;
    }
}

void GenericDevice::acquisition_thread() noexcept {
    acquisition_thread_id.store(std::this_thread::get_id());
    try {
        // Whoever waits for this device waits for this thread.
        DeviceMembership member(this);
        try {
            acquisition_body();
        } catch (const Error& e) {
            record_failure(e);
        } catch (const std::exception& e) {
            record_failure(Error(113, "%s", e.what()));
        } catch (...) {
            record_failure(Error(113, "N/A"));
        }
    } catch (...) {
        // Nothing may leave a thread function.
    }
    acquisition_thread_id.store(std::thread::id());
}

void GenericDevice::record_failure(const Error& failure) {
    {
        std::lock_guard lock(buffer_mutex);
        acquisition_error = failure;
        acquisition_failed.store(1);
    }
    // A data request waiting for a whole block hands out what is left now.
    data_condition.notify_all();
}

void GenericDevice::create_buffer() {
    auto fresh = std::make_unique<CyclicBuffer<zk_u32>>(buffer_capacity());
    std::lock_guard lock(buffer_mutex);
    buffer = std::move(fresh);
}

void GenericDevice::delete_buffer() {
    std::unique_ptr<CyclicBuffer<zk_u32>> old;
    std::lock_guard lock(buffer_mutex);
    old.swap(buffer);
}

int GenericDevice::push_samples(const zk_u32* samples, int n) {
    if (n < 1) return 0;
    int written = 0;
    bool overflowed = false;
    {
        std::unique_lock lock(buffer_mutex, std::defer_lock);
        // A synchronous callback may raise the hold while we wait for the lock.
        for (;;) {
            parking.wait_while_parked();
            lock.lock();
            if (!parking.holds()) break;
            lock.unlock();
        }
        if (!buffer) return 0;
        // The first frame after a start is dropped, however the pushes split it.
        const int64_t frame = static_cast<int64_t>(run_channels().size());
        const int skip = static_cast<int>(std::clamp<int64_t>(frame - sample_counter, 0, n));
        sample_counter += skip;
        const int rest = n - skip;
        if (rest > 0) {
            written = overflow ? 0 : buffer->write(samples + skip, rest);
            sample_counter += written;
            if (written < rest) {
                overflow = true;
                overflowed = true;
            }
        }
    }
    // On this thread it only sets the stop flag: the body ends at its next check.
    if (overflowed) stop_acquisition_thread();
    if (written > 0) data_condition.notify_all();
    return written;
}

int GenericDevice::buffered_samples() {
    std::lock_guard lock(buffer_mutex);
    return buffer ? buffer->size() : 0;
}

int64_t GenericDevice::samples_pushed() {
    std::lock_guard lock(buffer_mutex);
    return sample_counter;
}

int GenericDevice::buffered_count() {
    std::lock_guard lock(buffer_mutex);
    if (acquisition_mode.load() == acquisition_idle) throw Error(101);
    if (!buffer) return 0;
    if (overflow) throw Error(104);
    // What was buffered before a failure is handed out first; a data request
    // hands out no more once less than its block is left.
    if (acquisition_failed.load() && (buffer->size() == 0 || buffer->size() < request_block))
        throw acquisition_error;
    return buffer->size();
}

void GenericDevice::read_buffer(zk_u32* destination, int* requested) {
    const int wanted = *requested;
    *requested = 0;
    std::lock_guard lock(buffer_mutex);
    if (acquisition_mode.load() == acquisition_idle) throw Error(101);
    if (!buffer) return;
    if (overflow) throw Error(104);
    const int taken = buffer->read(destination, wanted);
    if (taken == 0 && buffer->size() == 0 && acquisition_failed.load()) throw acquisition_error;
    *requested = taken;
}
