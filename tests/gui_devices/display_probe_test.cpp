// The display check made before any Qt object: a display that cannot be
// reached is told, never left to Qt (which would end the process).
#include <gtest/gtest.h>

#include <stdlib.h>

#include <map>
#include <optional>
#include <string>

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
