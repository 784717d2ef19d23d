// The library's devices through their lifetime: bus scans, attaching entries
// to found hardware, opening, taking out of service and closing, and the table
// of open devices that calls reach without the library lock.
#include "core/lyn36_library.h"

#include <algorithm>

#include "core/device_lists_lock.h"
#include "core/generic_device.h"

// ---- hardware

void Lyn36Library::rescan() {
    if (devices_cache && scanned) return;
    // The lists the scan enumerates belong to the process, not to this copy.
    DeviceListsLock device_lists;
    scanned = true;
    scan_failure.reset();
    for (GenericBus* bus : buses) {
        bus->close_all();
        std::optional<Error> failure = bus->scan();
        if (failure && !scan_failure) scan_failure = failure;
    }
}

std::deque<GenericDevice*> Lyn36Library::found_devices() const {
    std::deque<GenericDevice*> found;
    for (GenericBus* bus : buses) found.insert(found.end(), bus->found().begin(), bus->found().end());
    return found;
}

bool Lyn36Library::connect(ConfiguredDevice& entry) {
    // An open device is never replaced nor closed by a lookup: it answers for
    // itself, and a vanished one through its own calls.
    if (entry.instance && (entry.instance->opened || entry.instance->closing)) return true;
    rescan();
    for (GenericDevice* found : found_devices()) {
        if (found->unique_identifier != entry.unique_identifier) continue;
        if (!entry.instance || entry.instance->has_other_identity(*found)) {
            entry.attach(*found);
        } else if (!entry.instance->opened) {
            entry.instance->follow_found_device(*found);
        }
        return true;
    }
    entry.detach();
    if (scan_failure) throw *scan_failure;
    return false;
}

void Lyn36Library::open_device(ConfiguredDevice& entry, const std::string& alias) {
    entry.check_type();
    // From the scan that finds the device to its open, no other copy of this
    // library in the process enumerates.
    DeviceListsLock device_lists;
    if (entry.instance && entry.instance->opened) {
        ClosingDevices closing;
        take_out_of_service(entry, closing);
        closing.close_all();
    }
    // Another thread still closes it: a fresh copy takes its place.
    if (entry.instance && entry.instance->closing) entry.detach();
    if (!connect(entry)) throw Error(54);
    auto configured = entry.aliases.find(alias);
    entry.instance->alias_parameters = configured != entry.aliases.end() ? &configured->second : nullptr;
    entry.instance->open();
    entry.current_alias = alias;
    publish_open_devices();
}

void Lyn36Library::take_out_of_service(ConfiguredDevice& entry, ClosingDevices& closing) {
    // A device is closed once: one that is closing already is another's.
    if (!entry.instance || !entry.instance->opened || entry.instance->closing) return;
    if (entry.instance->runs_on_this_thread()) throw Error(100);
    DeviceWait wait(entry.instance.get());
    entry.instance->closing = true;
    closing.add(entry.instance, std::move(wait));
    in_closing.push_back(entry.instance);
    publish_open_devices();
}

OwnedDevice Lyn36Library::closing_device_of(const ConfiguredDevice& entry) {
    std::erase_if(in_closing, [](const std::weak_ptr<GenericDevice>& device) {
        const OwnedDevice alive = device.lock();
        return !alive || !alive->closing;
    });
    if (entry.instance && entry.instance->closing) return entry.instance;
    for (const auto& device : in_closing)
        if (OwnedDevice alive = device.lock(); alive && alive->unique_identifier == entry.unique_identifier)
            return alive;
    return nullptr;
}

void Lyn36Library::close_device(ConfiguredDevice& entry) {
    entry.opened_device();
    ClosingDevices closing;
    take_out_of_service(entry, closing);
    closing.close_all();
}

void Lyn36Library::close_handle(unsigned int handle) {
    ClosingDevices closing;
    {
        std::lock_guard lock(library_mutex);
        ConfiguredDevice& entry = find_entry(handle);
        entry.opened_device();
        take_out_of_service(entry, closing);
    }
    closing.close_all();
}

void Lyn36Library::publish_open_devices() {
    std::map<unsigned int, OwnedDevice> open;
    for (const auto& entry : entries)
        if (entry->instance && entry->instance->opened && !entry->instance->closing)
            open.emplace(static_cast<unsigned int>(entry->id), entry->instance);
    std::lock_guard lock(handles_mutex);
    open_handles.swap(open);
}

Lyn36Library::DeviceCall Lyn36Library::call_device(unsigned int handle) {
    {
        std::lock_guard lock(handles_mutex);
        auto found = open_handles.find(handle);
        // A device leaves this table before its close takes the call lock
        // exclusively, so this never waits; a try says so to lock-order
        // checkers too (a call may itself take the device-lists lock, which
        // an open holds while it publishes this table).
        if (found != open_handles.end()) {
            std::shared_lock call(found->second->call_mutex(), std::try_to_lock);
            if (call.owns_lock()) return DeviceCall(found->second, std::move(call));
        }
    }
    // Not open: the entry says why.
    std::lock_guard lock(library_mutex);
    find_entry(handle).opened_device();
    throw Error(50);
}
