// The admin program as a process: without a display it says so and ends
// with 1, never with Qt's abort.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/temporary_directory.h"

namespace {

// Fixture for running the admin program as a child process; each test gets its own temporary
// directory, and SetUp points the program's per-user and machine-wide directories inside it.
class AdminProgram : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("ZOREK_LYN36_USER_DIR", (directory.path() + "/user").c_str(), 1);
        setenv("ZOREK_LYN36_SYSTEM_DIR", (directory.path() + "/system").c_str(), 1);
        // Values inherited from the session running the tests could let the program reach a real
        // display or pick another platform, so all four are cleared and each case sets only what
        // it names.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE"}) unsetenv(name);
    }

    // Output (standard output and error) and exit status of admin with arguments.
    static std::pair<std::string, int> run(const std::vector<std::string>& arguments) {
        // The shell sets $0 to ZK_ADMIN and $@ to the arguments, joins standard error to standard
        // output, and then exec replaces the shell with admin so the status is admin's own; for
        // example {"-platform", "xcb"} runs sh -c '…' ZK_ADMIN -platform xcb.
        std::vector<std::string> shell{"-c", "exec \"$0\" \"$@\" 2>&1", ZK_ADMIN};
        shell.insert(shell.end(), arguments.begin(), arguments.end());
        ChildProcess child("/bin/sh", shell);
        // The status -1 can never equal the expected 1, so a launch failure fails the case and
        // shows "not started" as its output.
        if (!child.started()) return {"not started", -1};
        // Output is read to its end before waiting for the exit status.
        std::string output = child.read_all();
        return {output, child.wait()};
    }

    TemporaryDirectory directory;
};

// Builds the reason expected for platforms whose plugin exists but cannot be checked;
// unsupported("eglfs") gives: the Qt platform "eglfs" is not supported.
std::string unsupported(const char* platform) {
    return std::string("the Qt platform \"") + platform + "\" is not supported";
}

// Every case sets or clears DISPLAY and QT_QPA_PLATFORM, runs admin, and expects status 1 and
// exactly one line that names the reason.
TEST_F(AdminProgram, without_a_usable_display_or_platform_it_says_why_and_ends_with_1) {
    struct Case {
        const char* name;
        const char* display;  // DISPLAY, or null
        const char* platform; // QT_QPA_PLATFORM, or null
        std::vector<std::string> arguments;
        std::string why;
    };
    const std::string unset = "DISPLAY is not set";
    // ":87" is a display number that no X server answers in these runs.
    const std::string nobody = "cannot connect to X display :87";
    // The cases fix which source wins: -display or --display over DISPLAY, and a -platform or
    // --platform argument over QT_QPA_PLATFORM; options after a colon are dropped from the plugin
    // name, and for the list "bogus;xcb" the reason names its first candidate.
    const std::vector<Case> cases = {
        {"no display variable", nullptr, nullptr, {}, unset},
        {"a display number no server has", ":87", nullptr, {}, nobody},
        {"unknown arguments", nullptr, nullptr, {"--frobnicate", "x"}, unset},
        {"-platform xcb named", nullptr, nullptr, {"-platform", "xcb"}, unset},
        {"-display names the X display", nullptr, nullptr, {"-display", ":87"}, nobody},
        {"--display too", nullptr, nullptr, {"--display", ":87"}, nobody},
        {"-display wins over DISPLAY", ":0.0", nullptr, {"-display", ":87"}, nobody},
        {"xcb with options", ":87", nullptr, {"-platform", "xcb:nograb"}, nobody},
        {"a platform without a plugin", nullptr, nullptr, {"-platform", "bogus"}, "no Qt platform plugin \"bogus\""},
        {"with options too", nullptr, nullptr, {"--platform", "bogus:x=1"}, "no Qt platform plugin \"bogus\""},
        {"the variable names it", nullptr, "bogus", {}, "no Qt platform plugin \"bogus\""},
        {"the argument wins over the variable", nullptr, "offscreen", {"-platform", "bogus"},
         "no Qt platform plugin \"bogus\""},
        {"no candidate of a list works", ":87", "bogus;xcb", {}, "no Qt platform plugin \"bogus\""},
        // Their plugins are there, but what they need cannot be checked: Qt would abort.
        {"a frame buffer", nullptr, nullptr, {"-platform", "linuxfb"}, unsupported("linuxfb")},
        {"a frame buffer named by the variable", nullptr, "linuxfb", {}, unsupported("linuxfb")},
        {"a frame buffer with options", nullptr, nullptr, {"-platform", "linuxfb:fb=/dev/fb0"}, unsupported("linuxfb")},
        {"EGL on a device", nullptr, nullptr, {"-platform", "eglfs"}, unsupported("eglfs")},
        {"EGL on a device, by the variable", nullptr, "eglfs", {}, unsupported("eglfs")},
        {"minimal EGL", nullptr, nullptr, {"--platform", "minimalegl"}, unsupported("minimalegl")},
        {"the argument wins over a usable variable", nullptr, "offscreen", {"-platform", "linuxfb"},
         unsupported("linuxfb")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both variables are set or cleared in every case so that nothing from the previous case
        // carries over.
        if (c.display) setenv("DISPLAY", c.display, 1);
        else unsetenv("DISPLAY");
        if (c.platform) setenv("QT_QPA_PLATFORM", c.platform, 1);
        else unsetenv("QT_QPA_PLATFORM");
        const auto [output, status] = run(c.arguments);
        EXPECT_EQ(status, 1) << output;
        // The whole output is compared, so any added Qt warning or abort message fails the case as
        // well.
        EXPECT_EQ(output, "admin: no display available: " + c.why + " (set DISPLAY or use -platform offscreen)\n");
    }
    // The last case leaves QT_QPA_PLATFORM set in this process, so it is cleared here.
    unsetenv("QT_QPA_PLATFORM");
}

} // namespace
