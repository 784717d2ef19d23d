#pragma once
// The one shape of every export: check arguments, find the handle, call one
// operation, turn whatever is thrown into the export's code.
#include "api/library_context.h"
#include "core/call_numbers.h"
#include "core/error.h"
#include "core/generic_device.h"
#include "core/last_error.h"

#define ZK_EXPORT extern "C" ZK_API

namespace export_shell {

constexpr int missing_driver = 4;

// What an export answers when the library has no context.
inline int without_context(const char* name) {
    const int number = call_number_of(name);
    return number > 0 ? number * 1000 + missing_driver : missing_driver;
}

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

inline GenericDevice& opened_device(Lyn36Library& library, unsigned int handle) {
    return library.find_entry(handle).opened_device();
}

// A library function: answered by this library, never forwarded.
template <class Operation>
int library_call(const char* name, Operation&& operation) noexcept {
    LibraryContext* context = library_context();
    if (!context) return without_context(name);
    return guarded_export(context->library.last_error, name, [&] { return operation(*context); });
}

// A device function: forwarded to the sub-driver that opened the handle,
// otherwise run here.
template <class Forward, class Operation>
int device_call(const char* name, unsigned int handle, Forward&& forward, Operation&& operation) noexcept {
    LibraryContext* context = library_context();
    if (!context) return without_context(name);
    if (ZorekLyn36Slave* subdriver = context->subdriver_for(handle)) return forward(*subdriver);
    return guarded_export(context->library.last_error, name, [&] { return operation(context->library); });
}

} // namespace export_shell
