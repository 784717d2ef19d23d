#include "api/library_context.h"

#include "api/parameters_dialog_step.h"

namespace {
std::unique_ptr<LibraryContext>& context_storage() {
    static std::unique_ptr<LibraryContext> context;
    return context;
}
LibraryContext* current = nullptr;
} // namespace

LibraryContext::LibraryContext(std::vector<DevicesProvider*> extra_providers)
    : configuration(this), library(&configuration, std::move(extra_providers)) {
    library.parameters_dialog = run_parameters_dialog;
}

LibraryContext::~LibraryContext() {
    // The sub-drivers go first: their handles refer to their own devices.
    subdriver_handles.clear();
    subdrivers.clear();
}

ZorekLyn36Slave* LibraryContext::subdriver_for(unsigned int handle) const {
    if (is_slave) return nullptr;
    auto found = subdriver_handles.find(handle);
    return found != subdriver_handles.end() ? found->second : nullptr;
}

ZorekLyn36Slave* LibraryContext::find_subdriver(const std::string& type_name) {
    (void)type_name;
    // Families are served by this library itself.
    return nullptr;
}

LibraryContext* library_context() { return current; }

void install_library_context(std::unique_ptr<LibraryContext> context) {
    current = nullptr;
    context_storage() = std::move(context);
    current = context_storage().get();
}

void remove_library_context() {
    current = nullptr;
    context_storage().reset();
}
