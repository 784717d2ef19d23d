#pragma once
// The one shape of every export: check arguments, find the handle, call one
// operation, turn whatever is thrown into the export's code.
#include "api/library_context.h"
#include "core/call_numbers.h"
#include "core/error.h"
#include "core/generic_device.h"
#include "core/last_error.h"

#include <mutex>
#include <optional>

#define ZK_EXPORT extern "C" ZK_API

namespace export_shell {

constexpr int missing_driver = 4;

// What an export answers when the library has no context (none installed,
// or a detach has begun).
inline int without_context(const char* name) { return call_code(name, missing_driver); }

template <class T>
T& require(T* pointer) {
    if (!pointer) throw Error(10);
    return *pointer;
}

// An array argument is needed only when something is to be read or written.
template <class T>
void require_values(T* values, unsigned int count) {
    if (count > 0 && !values) throw Error(10);
}

// The open device of an export's handle, looked up when first asked (after
// the argument checks) and held until the export returns.
class HandleDevice {
public:
    HandleDevice(Lyn36Library& library, unsigned int handle) : library_(library), handle_(handle) {}
    GenericDevice& operator()() {
        if (!call_) call_.emplace(library_.call_device(handle_));
        return call_->device();
    }

private:
    Lyn36Library& library_;
    unsigned int handle_;
    std::optional<Lyn36Library::DeviceCall> call_;
};

// A library function: answered by this library under the library lock, never forwarded.
template <class Operation>
int library_call(const char* name, Operation&& operation) noexcept {
    const ContextCall context;
    if (!context) return without_context(name);
    return guarded_export(context->library.last_error, name, [&] {
        std::lock_guard lock(context->library.mutex());
        return operation(*context);
    });
}

// The same for an operation that takes the library lock itself, because it
// must release it while devices close.
template <class Operation>
int staged_library_call(const char* name, Operation&& operation) noexcept {
    const ContextCall context;
    if (!context) return without_context(name);
    return guarded_export(context->library.last_error, name, [&] { return operation(*context); });
}

// A device function: forwarded to the sub-driver that opened the handle,
// otherwise run on the open device without the library lock, so that it
// never waits behind a scan.
template <class Forward, class Operation>
int device_call(const char* name, unsigned int handle, Forward&& forward, Operation&& operation) noexcept {
    const ContextCall context;
    if (!context) return without_context(name);
    if (ZorekLyn36Slave* subdriver = context->subdriver_for(handle)) return forward(*subdriver);
    return guarded_export(context->library.last_error, name, [&] {
        HandleDevice device(context->library, handle);
        return operation(device);
    });
}

// A device function that needs the device's entry (its aliases, the
// configuration): forwarded like a device function, otherwise run under the
// library lock.
template <class Forward, class Operation>
int entry_call(const char* name, unsigned int handle, Forward&& forward, Operation&& operation) noexcept {
    const ContextCall context;
    if (!context) return without_context(name);
    if (ZorekLyn36Slave* subdriver = context->subdriver_for(handle)) return forward(*subdriver);
    return guarded_export(context->library.last_error, name, [&] {
        std::lock_guard lock(context->library.mutex());
        return operation(context->library);
    });
}

} // namespace export_shell
