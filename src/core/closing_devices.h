#pragma once
// Open devices taken out of service under the library lock and closed after
// it is released: closing joins a device's threads, and a callback on one of
// them may be waiting for the library lock. Each holds the closing thread's
// registered wait for its device from the moment it was taken out of service.
#include <utility>
#include <vector>

#include "core/configured_device.h"
#include "core/device_waits.h"

class ClosingDevices {
public:
    ClosingDevices() = default;
    ClosingDevices(const ClosingDevices&) = delete;
    ClosingDevices& operator=(const ClosingDevices&) = delete;
    // Closes what is left; failures are swallowed (the devices are closed anyway).
    ~ClosingDevices();

    void add(OwnedDevice device, DeviceWait wait) { devices.push_back({std::move(device), std::move(wait)}); }
    bool empty() const { return devices.empty(); }
    // Closes every device; the first Error is thrown once all are closed.
    void close_all();

private:
    struct Closing {
        OwnedDevice device;
        DeviceWait wait;
    };
    std::vector<Closing> devices;
};
