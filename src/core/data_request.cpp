// Data requests: a thread that hands the buffer to a user callback in blocks
// of whole frames.
#include <chrono>

#include "core/generic_device.h"

namespace {
// Upper bound of a wait for samples; a push or a stop wakes the thread earlier.
constexpr std::chrono::milliseconds data_wait{1};
} // namespace

void GenericDevice::start_data_request(AcquisitionCallback callback, int total, int block, zk_u32 id,
                                       void* user) {
    begin_data_request(callback, total, block, id, user, false);
}

void GenericDevice::start_data_request_sync(AcquisitionCallback callback, int total, int block, zk_u32 id,
                                            void* user) {
    begin_data_request(callback, total, block, id, user, true);
}

void GenericDevice::begin_data_request(AcquisitionCallback callback, int total, int block, zk_u32 id,
                                       void* user, bool synchronous) {
    if (runs_on_this_thread()) throw Error(100);
    RunTurn turn(*this);
    if (acquisition_mode.load() == acquisition_idle) throw Error(101);
    if (acquisition_mode.load() == acquisition_hardware_only) throw Error(102);
    int capacity = 0;
    {
        std::lock_guard lock(buffer_mutex);
        if (!buffer) throw Error(102);
        capacity = buffer->capacity();
    }
    if (block < 1 || block > capacity) throw Error(7);
    // A block that is not whole frames would shift every later block by a channel.
    const int frame_width = static_cast<int>(run_channels().size());
    const int whole_block = block - block % frame_width;
    if (whole_block == 0) throw Error(7);

    end_data_request();
    DataRequest request{callback, total, whole_block, frame_width, id, user, synchronous,
                        std::vector<zk_u32>(static_cast<size_t>(whole_block))};
    {
        std::lock_guard lock(buffer_mutex);
        request_block = whole_block;
    }
    stop_data_request_flag.store(false);
    synchronous_callbacks.store(synchronous);
    parking.rearm();
    try {
        data_request_thread_object = std::thread(&GenericDevice::data_request_thread, this, std::move(request));
    } catch (...) {
        std::lock_guard lock(buffer_mutex);
        request_block = 0;
        throw;
    }
}

void GenericDevice::stop_data_request() {
    // From the callback it would join the thread that runs it.
    if (runs_on_this_thread()) throw Error(100);
    RunTurn turn(*this);
    if (acquisition_mode.load() == acquisition_idle) throw Error(101);
    end_data_request();
}

void GenericDevice::end_data_request() {
    stop_data_request_flag.store(true);
    parking.release_all();
    {
        std::lock_guard lock(buffer_mutex);
    }
    data_condition.notify_all();
    if (data_request_thread_object.joinable()) data_request_thread_object.join();
    stop_data_request_flag.store(false);
}

void GenericDevice::data_request_thread(DataRequest request) noexcept {
    data_request_thread_id.store(std::this_thread::get_id());
    try {
        // Whoever waits for this device waits for this thread, and a wait of
        // its callback for another device is refused when that device waits
        // for this one.
        DeviceMembership member(this);
        run_data_request(request);
    } catch (...) {
        // A failure ends the request quietly.
    }
    {
        std::lock_guard lock(buffer_mutex);
        request_block = 0;
    }
    parking.release_parked_thread();
    data_request_thread_id.store(std::thread::id());
}

void GenericDevice::run_data_request(DataRequest& request) {
    int64_t remaining = request.total;
    while (!stop_data_request_flag.load()) {
        int taken = 0;
        // A block of 0 frames tells the reader that the run has ended in an
        // overflow or a failure; the buffer will not fill again.
        bool told_of_end = false;
        {
            std::unique_lock lock(buffer_mutex);
            if (!buffer) return;
            if (overflow) {
                told_of_end = true;
            } else if (buffer->size() >= request.block) {
                taken = buffer->read(request.work.data(), request.block);
            } else if (acquisition_failed.load()) {
                // The whole frames left come as one short last block; a
                // partial frame stays for the buffer calls.
                const int whole = buffer->size() - buffer->size() % request.frame_width;
                taken = buffer->read(request.work.data(), whole);
                told_of_end = taken == 0;
            } else {
                data_condition.wait_for(lock, data_wait);
                continue;
            }
            // Raised under the buffer lock: no push can slip in before the callback.
            if (request.synchronous) parking.park();
        }
        request.callback(request.id, request.user, request.work.data(),
                         static_cast<zk_u32>(taken / request.frame_width));
        if (request.synchronous) parking.release_parked_thread();
        if (remaining >= 0) {
            remaining -= request.block;
            if (remaining <= 0) return;
        }
        if (told_of_end) {
            // Nothing more will come: report 0 frames at most once a wait; a stop ends the wait.
            std::unique_lock lock(buffer_mutex);
            data_condition.wait_for(lock, data_wait);
        }
    }
}
