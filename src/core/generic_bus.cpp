/*
 * Combines a bus's providers: their factories and missing libraries are concatenated, all of them
 * are scanned into one list of borrowed pointers, and all are closed. Placeholder prototypes are
 * built lazily, once.
 */
#include "core/generic_bus.h"

std::deque<DeviceFactory> GenericBus::types() {
    std::deque<DeviceFactory> factories;
    for (DevicesProvider* provider : providers)
        factories.insert(factories.end(), provider->device_factories().begin(), provider->device_factories().end());
    return factories;
}

const std::deque<std::unique_ptr<GenericDevice>>& GenericBus::unknown_types() const {
    // call_once makes concurrent first callers wait until every prototype is built, so none sees a
    // half-filled deque.
    std::call_once(unknown_built, [this] {
        for (DeviceFactory factory : unknown_factories) unknown_prototypes.push_back(factory());
    });
    return unknown_prototypes;
}

std::deque<std::string> GenericBus::missing_drivers() {
    std::deque<std::string> names;
    for (DevicesProvider* provider : providers) {
        const std::deque<std::string> missing = provider->missing_drivers();
        names.insert(names.end(), missing.begin(), missing.end());
    }
    return names;
}

std::optional<Error> GenericBus::scan() {
    found_devices.clear();
    std::optional<Error> first_error;
    for (DevicesProvider* provider : providers) {
        try {
            provider->scan();
        } catch (const Error& e) {
            if (!first_error) first_error = e;
        }
        for (const auto& device : provider->found()) found_devices.push_back(device.get());
    }
    return first_error;
}

void GenericBus::close_all() {
    // Cleared before the providers delete their devices, so the list never holds pointers to
    // deleted objects.
    found_devices.clear();
    for (DevicesProvider* provider : providers) provider->close_all();
}
