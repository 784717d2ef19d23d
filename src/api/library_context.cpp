#include "api/library_context.h"

#include <utility>

#include "api/parameters_dialog_step.h"
#include "devices/buses.h"

namespace {

LibraryContext* current = nullptr;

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
        current = nullptr;
        context_ = std::move(context);
        current = context_.get();
    }

private:
    std::unique_ptr<LibraryContext> context_;
};

ContextOwner& context_owner() {
    static ContextOwner owner;
    return owner;
}

} // namespace

LibraryContext::LibraryContext(std::vector<DevicesProvider*> extra_providers)
    : configuration(this), library(&configuration, make_buses(), std::move(extra_providers)) {
    library.parameters_dialog = run_parameters_dialog;
}

LibraryContext::~LibraryContext() {
    // The sub-drivers go first: their handles refer to their own devices.
    {
        std::lock_guard lock(subdriver_handles_mutex);
        subdriver_handles.clear();
    }
    subdrivers.clear();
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

LibraryContext* library_context() { return current; }

void install_library_context(std::unique_ptr<LibraryContext> context) { context_owner().replace(std::move(context)); }

void remove_library_context() { context_owner().replace(nullptr); }
