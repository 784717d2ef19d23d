#pragma once
// Open devices taken out of service under the library lock and closed after
// it is released: closing joins a device's threads, and a callback on one of
// them may be waiting for the library lock.
#include <vector>

#include "core/configured_device.h"

class ClosingDevices {
public:
    ClosingDevices() = default;
    ClosingDevices(const ClosingDevices&) = delete;
    ClosingDevices& operator=(const ClosingDevices&) = delete;
    // Closes what is left; failures are swallowed (the devices are closed anyway).
    ~ClosingDevices();

    void add(OwnedDevice device) { devices.push_back(std::move(device)); }
    // Closes every device; the first Error is thrown once all are closed.
    void close_all();

private:
    std::vector<OwnedDevice> devices;
};
