#pragma once
// The process-wide registry of waits between devices, as scoped objects: a
// thread that runs for a device is one of its members, and a thread that is
// about to wait for a device (for its threads to end, for its start and stop
// lock, for its close) registers the wait first. A wait that would close a
// cycle (a member of that device waits, through any chain of devices, for a
// device of the calling thread) is refused with Error 100 before anything
// changes, so exactly one side of a cycle is refused.
#include <utility>

#include "core/error.h"
#include "lock/zorek_lyn36_lock.h"

// The calling thread counts as one of device's threads while this lives.
class DeviceMembership {
public:
    explicit DeviceMembership(const void* device) : device_(device) { zk_device_member_enter(device_); }
    ~DeviceMembership() { zk_device_member_leave(device_); }
    DeviceMembership(const DeviceMembership&) = delete;
    DeviceMembership& operator=(const DeviceMembership&) = delete;

private:
    const void* device_;
};

// The calling thread's registered wait for device; ended on the same thread.
class DeviceWait {
public:
    DeviceWait() = default;
    // Error 100, nothing registered, when the wait would close a cycle.
    explicit DeviceWait(const void* device) : device_(device) {
        if (zk_device_wait_begin(device_) != 0) throw Error(100);
    }
    DeviceWait(DeviceWait&& other) noexcept : device_(std::exchange(other.device_, nullptr)) {}
    DeviceWait& operator=(DeviceWait&& other) noexcept {
        if (this != &other) {
            end();
            device_ = std::exchange(other.device_, nullptr);
        }
        return *this;
    }
    ~DeviceWait() { end(); }

private:
    void end() {
        if (device_) zk_device_wait_end(std::exchange(device_, nullptr));
    }
    const void* device_ = nullptr;
};
