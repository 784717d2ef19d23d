#include "platform/library_refusal.h"

#include <dlfcn.h>

namespace platform {

std::string library_refusal(const void* function) {
    Dl_info info{};
    if (!function || dladdr(function, &info) == 0 || !info.dli_fname) return {};
    // The library is loaded already: this only takes a reference, and its
    // handle looks a name up in the library and the libraries it needs.
    void* handle = dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
    if (!handle) return {};
    std::string reason;
    using RefusalText = const char* (*)();
    if (const auto refusal = reinterpret_cast<RefusalText>(dlsym(handle, "zk_sim_refusal")))
        if (const char* text = refusal()) reason = text;
    dlclose(handle);
    return reason;
}

} // namespace platform
