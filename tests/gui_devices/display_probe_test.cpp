// The display check made before any Qt object: a display that cannot be
// reached is told, never left to Qt (which would end the process).
#include <gtest/gtest.h>

#include <stdlib.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "gui/devices/display_probe.h"
#include "support/temporary_directory.h"

namespace {

// Sets environment variables for one case and puts the old values back.
class Environment {
public:
    void set(const std::string& name, const char* value) {
        if (!saved_.count(name)) {
            const char* old = getenv(name.c_str());
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value) setenv(name.c_str(), value, 1);
        else unsetenv(name.c_str());
    }
    ~Environment() {
        for (const auto& [name, value] : saved_) {
            if (value) setenv(name.c_str(), value->c_str(), 1);
            else unsetenv(name.c_str());
        }
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

TEST(DisplayProbe, only_a_reachable_display_passes) {
    TemporaryDirectory runtime;
    struct Row {
        const char* name;
        const char* platform;   // the -platform argument, or null
        const char* qpa;        // QT_QPA_PLATFORM
        const char* display;    // DISPLAY
        const char* wayland;    // WAYLAND_DISPLAY
        bool reachable;
    };
    const Row rows[] = {
        {"offscreen is trusted", nullptr, "offscreen", nullptr, nullptr, true},
        {"the argument wins", "minimal", "xcb", nullptr, nullptr, true},
        {"xcb without DISPLAY", nullptr, "xcb", nullptr, nullptr, false},
        {"xcb with a display nobody serves", nullptr, "xcb", ":97", nullptr, false},
        {"xcb with options", "xcb:nograb", nullptr, ":97", nullptr, false},
        {"Qt's default, no display", nullptr, nullptr, nullptr, nullptr, false},
        {"wayland with a socket nobody serves", nullptr, "wayland", nullptr, "zk-nobody-0", false},
        {"minimal needs no display", nullptr, "minimal", nullptr, nullptr, true},
        {"offscreen with options", "offscreen:enable_fonts", nullptr, nullptr, nullptr, true},
        {"a list goes past a display that fails", nullptr, "xcb;offscreen", nullptr, nullptr, true},
        // Qt would take these and end the process when what they need is missing.
        {"a frame buffer", "linuxfb", nullptr, nullptr, nullptr, false},
        {"a frame buffer by the variable", nullptr, "linuxfb:fb=/dev/fb0", nullptr, nullptr, false},
        {"EGL on a device", nullptr, "eglfs", nullptr, nullptr, false},
        {"minimal EGL", "minimalegl", nullptr, nullptr, nullptr, false},
        {"VNC", nullptr, "vnc", nullptr, nullptr, false},
        {"a Vulkan display", nullptr, "vkkhrdisplay", nullptr, nullptr, false},
        {"a platform nobody knows", nullptr, "bogus", nullptr, nullptr, false},
        {"a list taking a frame buffer first", nullptr, "linuxfb;offscreen", nullptr, nullptr, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Environment environment;
        environment.set("QT_QPA_PLATFORM", row.qpa);
        environment.set("DISPLAY", row.display);
        environment.set("WAYLAND_DISPLAY", row.wayland);
        environment.set("XDG_SESSION_TYPE", nullptr);
        environment.set("XDG_RUNTIME_DIR", runtime.path().c_str());
        EXPECT_EQ(display_reachable(row.platform), row.reachable);
    }
}

} // namespace

namespace {

// What a program hands on to a program it starts: Qt's options of the
// display and platform, as Qt reads them, and nothing else.
TEST(DisplayProbe, the_display_and_platform_options_are_picked_out_as_qt_reads_them) {
    struct Row {
        const char* name;
        std::vector<std::string> arguments; // after the program's name
        std::vector<std::string> options;
    };
    const Row rows[] = {
        {"none", {}, {}},
        {"each with its value, one dash", {"-display", ":5", "-platform", "xcb", "-platformpluginpath", "/p"},
         {"-display", ":5", "-platform", "xcb", "-platformpluginpath", "/p"}},
        {"two dashes", {"--platform", "offscreen", "--display", ":7"}, {"-platform", "offscreen", "-display", ":7"}},
        {"other arguments stay out", {"-style", "fusion", "x", "-display", ":5", "y"}, {"-display", ":5"}},
        {"an option without its value", {"x", "-display"}, {}},
        {"a value that looks like an option", {"-display", "-platform", "xcb"}, {"-display", "-platform"}},
        {"a value is not read as an option", {"-style", "-display", ":5"}, {"-display", ":5"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> strings{"program"};
        strings.insert(strings.end(), row.arguments.begin(), row.arguments.end());
        std::vector<char*> argv;
        for (std::string& s : strings) argv.push_back(s.data());
        argv.push_back(nullptr);
        EXPECT_EQ(display_options(static_cast<int>(strings.size()), argv.data()), row.options);
    }
}

// A stand-in catalog: every text marked.
const char* marked(const char* english) {
    static std::string text;
    text = std::string("<") + english + ">";
    return text.c_str();
}

// The reason goes through the caller's translation with its outside part put
// in afterwards, untouched.
TEST(DisplayProbe, the_reason_is_translated_and_names_the_platform) {
    Environment environment;
    environment.set("QT_QPA_PLATFORM", nullptr);
    DisplayRequest request;
    request.platform = "linuxfb:fb=/dev/fb1";
    EXPECT_EQ(display_problem(request), "no display available: the Qt platform \"linuxfb\" is not supported");
    EXPECT_EQ(display_problem(request, marked), "<no display available: the Qt platform \"linuxfb\" is not supported>");
    request.platform = "xcb";
    request.display = ":97%s";
    EXPECT_EQ(display_problem(request, marked), "<no display available: cannot connect to X display :97%s>");
}

} // namespace
