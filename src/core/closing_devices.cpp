/*
 * Closes every held device even after one fails, keeps only the first failure and rethrows it once
 * the list is emptied; the destructor discards that failure.
 */
#include "core/closing_devices.h"

#include <exception>

#include "core/generic_device.h"

ClosingDevices::~ClosingDevices() {
    try {
        close_all();
    } catch (...) {
    }
}

void ClosingDevices::close_all() {
    std::exception_ptr first;
    for (Closing& closing : devices) {
        try {
            closing.device->close_for_owner();
        } catch (...) {
            if (!first) first = std::current_exception();
        }
    }
    devices.clear();
    if (first) std::rethrow_exception(first);
}
