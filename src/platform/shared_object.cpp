/*
 * Wraps dlopen handles in a move-only owner that records the text of the last failure, and finds
 * the directory of the shared object or executable holding a given address. open closes any
 * previous handle first, symbol reports failures through error() rather than by throwing, and
 * moves pass the handle on and leave the source empty, so that exactly one object ever closes a
 * given handle.
 */
#include "platform/shared_object.h"

#include <dlfcn.h>
#include <limits.h>
#include <link.h>
#include <unistd.h>
#include <utility>

namespace platform {

LoadedLibrary::LoadedLibrary(LoadedLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), error_(std::move(other.error_)) {}

// The self-move check keeps close() from dropping the handle that is about to be taken back.
LoadedLibrary& LoadedLibrary::operator=(LoadedLibrary&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, nullptr);
        error_ = std::move(other.error_);
    }
    return *this;
}

LoadedLibrary::~LoadedLibrary() { close(); }

bool LoadedLibrary::open(const std::string& file) {
    close();
    handle_ = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char* reason = dlerror();
        error_ = reason ? reason : "dlopen failed";
        return false;
    }
    error_.clear();
    return true;
}

void LoadedLibrary::close() {
    if (handle_) {
        dlclose(handle_);
        handle_ = nullptr;
    }
}

void* LoadedLibrary::symbol(const char* name) {
    if (!handle_) {
        error_ = "library is not loaded";
        return nullptr;
    }
    // Clears any earlier dlerror state, so the text read after dlsym belongs to this lookup.
    dlerror();
    void* address = dlsym(handle_, name);
    if (!address) {
        const char* reason = dlerror();
        // When dlsym returns null but dlerror has no text, the symbol name itself is stored as the
        // reason.
        error_ = reason ? reason : name;
    }
    return address;
}

std::string library_file_name(const std::string& name) { return "lib" + name + ".so"; }

std::string directory_of_address(const void* address) {
    Dl_info info{};
    link_map* object = nullptr;
    // RTLD_DL_LINKMAP makes dladdr1 also fill object with the link map of the object that contains
    // the address.
    if (dladdr1(address, &info, reinterpret_cast<void**>(&object), RTLD_DL_LINKMAP) == 0) return {};
    std::string path;
    // The main program's link map has an empty name, which leads to the /proc/self/exe branch.
    if (object && object->l_name && object->l_name[0] != '\0') {
        path = object->l_name;
    } else {
        // The program itself: dladdr would give argv[0], which may be relative.
        char buffer[PATH_MAX];
        // readlink does not add a terminating zero; the returned length bounds the copy, and one
        // byte is kept spare.
        const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
        if (length <= 0) return {};
        path.assign(buffer, static_cast<size_t>(length));
    }
    // A relative name is relative to the current directory of now; links stay
    // as they are, so a directory of links is the directory found.
    if (path.front() != '/') {
        char buffer[PATH_MAX];
        if (!getcwd(buffer, sizeof buffer)) return {};
        const std::string current(buffer);
        // With "/" as the current directory, "lib/x.so" becomes "/lib/x.so" rather than
        // "//lib/x.so".
        path = (current == "/" ? std::string() : current) + "/" + path;
    }
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    // "/opt/a/libx.so" yields "/opt/a", while a file directly under the root, "/libx.so", yields
    // "/".
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

} // namespace platform
