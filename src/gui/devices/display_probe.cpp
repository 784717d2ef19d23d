#include "gui/devices/display_probe.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// A client library loaded for one question, unloaded after it.
class ClientLibrary {
public:
    explicit ClientLibrary(const char* name) : handle_(dlopen(name, RTLD_NOW | RTLD_LOCAL)) {}
    ~ClientLibrary() {
        if (handle_) dlclose(handle_);
    }
    ClientLibrary(const ClientLibrary&) = delete;
    ClientLibrary& operator=(const ClientLibrary&) = delete;

    template <class Function>
    Function* find(const char* symbol) const {
        return handle_ ? reinterpret_cast<Function*>(dlsym(handle_, symbol)) : nullptr;
    }

private:
    void* handle_;
};

bool xcb_reachable() {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return false;
    const ClientLibrary xcb("libxcb.so.1");
    using Connect = void*(const char*, int*);
    using HasError = int(void*);
    using Disconnect = void(void*);
    auto* connect = xcb.find<Connect>("xcb_connect");
    auto* has_error = xcb.find<HasError>("xcb_connection_has_error");
    auto* disconnect = xcb.find<Disconnect>("xcb_disconnect");
    if (!connect || !has_error || !disconnect) return false;
    void* connection = connect(nullptr, nullptr);
    // xcb hands back an error object rather than null; it is freed the same way.
    const bool reachable = connection && has_error(connection) == 0;
    if (connection) disconnect(connection);
    return reachable;
}

bool wayland_reachable() {
    const ClientLibrary wayland("libwayland-client.so.0");
    using Connect = void*(const char*);
    using Disconnect = void(void*);
    auto* connect = wayland.find<Connect>("wl_display_connect");
    auto* disconnect = wayland.find<Disconnect>("wl_display_disconnect");
    if (!connect || !disconnect) return false;
    void* display = connect(nullptr);
    if (!display) return false;
    disconnect(display);
    return true;
}

// The plugin a platform argument names ("xcb:option=..." names xcb).
std::string plugin_of(const char* platform) {
    const char* colon = std::strchr(platform, ':');
    return colon ? std::string(platform, colon) : std::string(platform);
}

} // namespace

bool display_reachable(const char* platform) {
    if (!platform || !*platform) platform = std::getenv("QT_QPA_PLATFORM");
    std::string plugin = platform && *platform ? plugin_of(platform) : std::string();
    if (plugin.empty()) {
        // Qt's own choice on this system: wayland in a wayland session, else xcb.
        const char* session = std::getenv("XDG_SESSION_TYPE");
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        plugin = session && std::strcmp(session, "wayland") == 0 && wayland && *wayland ? "wayland" : "xcb";
    }
    if (plugin == "xcb") return xcb_reachable();
    if (plugin == "wayland" || plugin.rfind("wayland-", 0) == 0) return wayland_reachable();
    return true;
}
