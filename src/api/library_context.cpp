#include "api/library_context.h"

#include <cxxabi.h>

#include <atomic>
#include <utility>
#include <vector>

#include "api/parameters_dialog_step.h"
#include "core/closing_devices.h"
#include "devices/buses.h"

namespace {

// The installed context; null from the moment a detach begins.
std::atomic<LibraryContext*> current{nullptr};
// Exports between their start and their return, with or without a context.
std::atomic<int> calls_under_way{0};

void wait_for_calls_under_way() {
    for (int under_way = calls_under_way.load(); under_way != 0; under_way = calls_under_way.load())
        calls_under_way.wait(under_way);
}

// The one owner of the installed context. Its destructor is the detach: a
// static object's destructor, registered with this library's own handle, so it
// runs at dlclose and at exit, and before the destructor of every static object
// constructed before it. The attach constructs what the context's teardown
// uses (the loaders of the outside libraries, the log) before it; see
// library_attach.
class ContextOwner {
public:
    ContextOwner() = default;
    ContextOwner(const ContextOwner&) = delete;
    ContextOwner& operator=(const ContextOwner&) = delete;
    ~ContextOwner() { replace(nullptr); }

    void replace(std::unique_ptr<LibraryContext> context) {
        if (LibraryContext* leaving = current.exchange(nullptr)) {
            // The devices end while the context is whole: their callbacks'
            // calls find it gone and return, and their joins end.
            leaving->close_devices();
            wait_for_calls_under_way();
            // A call that was under way may have opened one meanwhile.
            leaving->close_devices();
        }
        // Destroying the old one unloads its copies, then its library.
        context_ = std::move(context);
        current.store(context_.get());
    }

private:
    std::unique_ptr<LibraryContext> context_;
};

ContextOwner& context_owner() {
    static ContextOwner owner;
    return owner;
}

void detach_at_exit(void*) { context_owner().replace(nullptr); }

} // namespace

// This library's own handle, as the compiler registers its static objects'
// destructors with it.
extern void* __dso_handle;

ContextCall::ContextCall() {
    // Counted before the context is read: a detach that cleared it waits
    // for this call before it destroys what the call may have read.
    calls_under_way.fetch_add(1);
    context_ = current.load();
}

ContextCall::~ContextCall() {
    if (calls_under_way.fetch_sub(1) == 1) calls_under_way.notify_all();
}

LibraryContext::LibraryContext(std::vector<DevicesProvider*> extra_providers)
    : configuration(this), library(&configuration, make_buses(), std::move(extra_providers)) {
    library.parameters_dialog = run_parameters_dialog;
}

LibraryContext::~LibraryContext() {
    // Every device stops before any code goes: the copies' devices call this
    // library back, this library's devices call into the copies.
    close_devices();
    {
        std::lock_guard lock(subdriver_handles_mutex);
        subdriver_handles.clear();
    }
    subdrivers.clear();
}

void LibraryContext::close_devices() noexcept {
    std::vector<std::pair<unsigned int, SubdriverHandle>> copies_devices;
    {
        std::lock_guard lock(subdriver_handles_mutex);
        copies_devices.assign(subdriver_handles.begin(), subdriver_handles.end());
    }
    // A refused close (the caller runs that device's thread) keeps its record.
    constexpr int refused = 100;
    for (const auto& [handle, record] : copies_devices)
        if (record.subdriver->can_close() && record.subdriver->Zk_Close_Driver(handle) % 1000 != refused)
            forget_subdriver_handle(handle, record.opening);

    ClosingDevices closing;
    try {
        std::lock_guard lock(library.mutex());
        for (const auto& entry : library.device_entries()) {
            try {
                library.take_out_of_service(*entry, closing);
            } catch (const Error&) {
                // It runs the calling thread: the library's destruction closes it.
            }
        }
    } catch (...) {
    }
    try {
        closing.close_all();
    } catch (...) {
        // Closed all the same.
    }
}

ZorekLyn36Slave* LibraryContext::subdriver_for(unsigned int handle, uint64_t* opening) const {
    if (is_slave) return nullptr;
    std::lock_guard lock(subdriver_handles_mutex);
    auto found = subdriver_handles.find(handle);
    if (found == subdriver_handles.end()) return nullptr;
    if (opening) *opening = found->second.opening;
    return found->second.subdriver;
}

void LibraryContext::record_subdriver_handle(unsigned int handle, ZorekLyn36Slave* subdriver) {
    std::lock_guard lock(subdriver_handles_mutex);
    subdriver_handles[handle] = {subdriver, ++subdriver_openings};
}

void LibraryContext::forget_subdriver_handle(unsigned int handle, uint64_t opening) {
    std::lock_guard lock(subdriver_handles_mutex);
    auto found = subdriver_handles.find(handle);
    if (found != subdriver_handles.end() && found->second.opening == opening) subdriver_handles.erase(found);
}

size_t LibraryContext::recorded_subdriver_handles() const {
    std::lock_guard lock(subdriver_handles_mutex);
    return subdriver_handles.size();
}

LibraryContext* library_context() { return current.load(); }

void install_library_context(std::unique_ptr<LibraryContext> context) { context_owner().replace(std::move(context)); }

void remove_library_context() { context_owner().replace(nullptr); }

void detach_before_loaded_copies() {
    context_owner(); // constructed before the handler, so destroyed after it
    // With this library's handle, as a static object's destructor: it runs at
    // this library's unload too, and never after (std::atexit may register
    // for the program).
    abi::__cxa_atexit(detach_at_exit, nullptr, &__dso_handle);
}
