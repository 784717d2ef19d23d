/*
 * Empties a provider's found list, on demand or at destruction, by closing each device and then
 * deleting them all; by default no library is missing.
 */
#include "core/devices_provider.h"

DevicesProvider::~DevicesProvider() { close_and_delete_found(); }

std::deque<std::string> DevicesProvider::missing_drivers() { return {}; }

void DevicesProvider::close_all() { close_and_delete_found(); }

void DevicesProvider::close_and_delete_found() noexcept {
    for (auto& device : found_devices) {
        try {
            device->close();
        } catch (...) {
            device->opened = false;
        }
    }
    found_devices.clear();
}
