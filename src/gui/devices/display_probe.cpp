#include "gui/devices/display_probe.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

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

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Why Qt could not use a request, before translation: an English text in
// which "%s" stands for the one outside part it names (a display, a platform).
struct Problem {
    const char* text = nullptr; // null: Qt can use it
    std::string subject;
    // Qt would take the platform anyway, not the next one of a list.
    bool taken = false;
};

Problem xcb_problem(const std::string& requested) {
    const std::string display = requested.empty() ? environment("DISPLAY") : requested;
    if (display.empty()) return {"no display available: DISPLAY is not set", ""};
    const ClientLibrary xcb("libxcb.so.1");
    using Connect = void*(const char*, int*);
    using HasError = int(void*);
    using Disconnect = void(void*);
    auto* connect = xcb.find<Connect>("xcb_connect");
    auto* has_error = xcb.find<HasError>("xcb_connection_has_error");
    auto* disconnect = xcb.find<Disconnect>("xcb_disconnect");
    if (!connect || !has_error || !disconnect)
        return {"no display available: cannot connect to X display %s (no libxcb)", display};
    void* connection = connect(display.c_str(), nullptr);
    // xcb hands back an error object rather than null; it is freed the same way.
    const bool reachable = connection && has_error(connection) == 0;
    if (connection) disconnect(connection);
    if (reachable) return {};
    return {"no display available: cannot connect to X display %s", display};
}

Problem wayland_problem() {
    const ClientLibrary wayland("libwayland-client.so.0");
    using Connect = void*(const char*);
    using Disconnect = void(void*);
    auto* connect = wayland.find<Connect>("wl_display_connect");
    auto* disconnect = wayland.find<Disconnect>("wl_display_disconnect");
    if (!connect || !disconnect)
        return {"no display available: cannot connect to a Wayland display (no libwayland-client)", ""};
    void* display = connect(nullptr);
    if (!display) return {"no display available: cannot connect to a Wayland display", ""};
    disconnect(display);
    return {};
}

bool is_wayland(const std::string& plugin) { return plugin == "wayland" || plugin.starts_with("wayland-"); }

// Platforms that need no display at all: nothing for Qt to fail on.
bool needs_no_display(const std::string& plugin) { return plugin == "offscreen" || plugin == "minimal"; }

// Qt's own choice on this system: wayland in a wayland session, else xcb.
std::string default_platform() {
    const bool wayland_session = environment("XDG_SESSION_TYPE") == "wayland" && !environment("WAYLAND_DISPLAY").empty();
    return wayland_session ? "wayland" : "xcb";
}

// Whether a plugin of that name lies in one of the directories. Qt names its
// files after the plugin, "libq<name>.so"; the plain wayland plugin is
// "libqwayland-generic.so".
bool plugin_present(const std::string& plugin, const std::vector<std::string>& directories) {
    if (directories.empty()) return true;
    for (const std::string& directory : directories) {
        std::error_code ignored;
        const std::filesystem::path base(directory);
        if (std::filesystem::exists(base / ("libq" + plugin + ".so"), ignored)) return true;
        if (plugin == "wayland" && std::filesystem::exists(base / "libqwayland-generic.so", ignored)) return true;
    }
    return false;
}

Problem candidate_problem(std::string_view candidate, const DisplayRequest& request) {
    // "name:options": only the name chooses the plugin.
    const std::string plugin(candidate.substr(0, candidate.find(':')));
    if (plugin.empty()) return {"no display available: no Qt platform named", ""};
    if (!plugin_present(plugin, request.plugin_directories))
        return {"no display available: no Qt platform plugin \"%s\"", plugin};
    if (plugin == "xcb") return xcb_problem(request.display);
    if (is_wayland(plugin)) return wayland_problem();
    if (needs_no_display(plugin)) return {};
    // Framebuffers, EGL devices, VNC and the rest end the process when what
    // they need is missing, and what they need is not checked here.
    return {"no display available: the Qt platform \"%s\" is not supported", plugin, true};
}

// The text in the caller's language, the subject put in for "%s" (not a
// printf: the subject is outside text).
std::string described(const Problem& problem, DisplayTextTranslator translate) {
    if (!problem.text) return "";
    std::string text = translate ? translate(problem.text) : problem.text;
    if (const size_t mark = text.find("%s"); mark != std::string::npos) text.replace(mark, 2, problem.subject);
    return text;
}

// Qt's options with one dash or two.
bool is_option(const char* argument, const char* option) {
    if (argument[0] != '-') return false;
    if (argument[1] == '-') ++argument;
    return std::strcmp(argument, option) == 0;
}

void add_platforms_directory(std::vector<std::string>& directories, const std::string& directory) {
    if (!directory.empty()) directories.push_back(directory);
}

} // namespace

std::vector<std::string> display_options(int argc, char** argv) {
    static constexpr const char* names[] = {"-platform", "-display", "-platformpluginpath"};
    std::vector<std::string> options;
    for (int i = 1; i + 1 < argc; ++i) {
        if (!argv[i]) continue;
        for (const char* name : names) {
            if (!is_option(argv[i], name)) continue;
            options.push_back(name);
            options.push_back(argv[++i]);
            break;
        }
    }
    return options;
}

DisplayRequest display_request(int argc, char** argv, const std::string& plugins_directory) {
    DisplayRequest request;
    request.platform = environment("QT_QPA_PLATFORM");
    std::string plugin_path;
    // The last of an option counts, as with Qt.
    const std::vector<std::string> options = display_options(argc, argv);
    for (size_t i = 0; i + 1 < options.size(); i += 2) {
        if (options[i] == "-platform") request.platform = options[i + 1];
        else if (options[i] == "-display") request.display = options[i + 1];
        else plugin_path = options[i + 1];
    }
    if (!plugins_directory.empty()) {
        // Where Qt looks: the option, its variable, the plugin paths, Qt's own directory.
        add_platforms_directory(request.plugin_directories, plugin_path);
        add_platforms_directory(request.plugin_directories, environment("QT_QPA_PLATFORM_PLUGIN_PATH"));
        const std::string paths = environment("QT_PLUGIN_PATH");
        for (size_t start = 0; start <= paths.size();) {
            const size_t end = std::min(paths.find(':', start), paths.size());
            if (end > start) request.plugin_directories.push_back(paths.substr(start, end - start) + "/platforms");
            start = end + 1;
        }
        request.plugin_directories.push_back(plugins_directory + "/platforms");
        // Qt also looks beside the program.
        std::error_code ignored;
        const auto program = std::filesystem::read_symlink("/proc/self/exe", ignored);
        if (!ignored) request.plugin_directories.push_back((program.parent_path() / "platforms").string());
    }
    return request;
}

std::string display_problem(const DisplayRequest& request, DisplayTextTranslator translate) {
    const std::string platforms = request.platform.empty() ? default_platform() : request.platform;
    // Qt takes the first of a list whose plugin loads and starts.
    Problem first_problem;
    for (size_t start = 0; start <= platforms.size();) {
        const size_t end = std::min(platforms.find(';', start), platforms.size());
        Problem problem = candidate_problem(std::string_view(platforms).substr(start, end - start), request);
        if (!problem.text) return "";
        if (problem.taken) return described(problem, translate);
        if (!first_problem.text) first_problem = std::move(problem);
        start = end + 1;
    }
    return described(first_problem, translate);
}

bool display_reachable(const char* platform) {
    DisplayRequest request;
    request.platform = platform && *platform ? platform : environment("QT_QPA_PLATFORM");
    return display_problem(request).empty();
}
