#pragma once
// One way of reaching devices of a transport (one access library): the models
// it can create, the outside libraries it misses, and the devices it found.
#include <deque>
#include <memory>
#include <string>

#include "core/generic_device.h"

class DevicesProvider {
public:
    DevicesProvider() = default;
    DevicesProvider(const DevicesProvider&) = delete;
    DevicesProvider& operator=(const DevicesProvider&) = delete;
    // Closes the found devices before deleting them (a device deleted while its
    // threads run would take the process down); close failures are swallowed.
    virtual ~DevicesProvider();

    // File names of this provider's outside libraries that are not loaded.
    virtual std::deque<std::string> missing_drivers();
    // Enumerates the hardware and appends one identified device per device
    // found; the caller empties the list first with close_all.
    virtual void scan() = 0;
    // Closes every found device in order (a failing close only marks the device
    // closed), deletes them and empties the list. Never throws.
    virtual void close_all();

    const std::deque<DeviceFactory>& device_factories() const { return factories; }
    const std::deque<std::unique_ptr<GenericDevice>>& found() const { return found_devices; }

protected:
    // Filled by the concrete provider's constructor.
    std::deque<DeviceFactory> factories;
    // Owned until the next close_all or the provider's destruction.
    std::deque<std::unique_ptr<GenericDevice>> found_devices;

private:
    void close_and_delete_found() noexcept;
};
