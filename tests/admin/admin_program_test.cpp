// The admin program as a process: without a display it says so and ends
// with 1, never with Qt's abort.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/temporary_directory.h"

namespace {

class AdminProgram : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("ZOREK_LYN36_USER_DIR", (directory.path() + "/user").c_str(), 1);
        setenv("ZOREK_LYN36_SYSTEM_DIR", (directory.path() + "/system").c_str(), 1);
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE"}) unsetenv(name);
    }

    // Output (standard output and error) and exit status of admin with arguments.
    static std::pair<std::string, int> run(const std::vector<std::string>& arguments) {
        std::vector<std::string> shell{"-c", "exec \"$0\" \"$@\" 2>&1", ZK_ADMIN};
        shell.insert(shell.end(), arguments.begin(), arguments.end());
        ChildProcess child("/bin/sh", shell);
        if (!child.started()) return {"not started", -1};
        std::string output = child.read_all();
        return {output, child.wait()};
    }

    TemporaryDirectory directory;
};

TEST_F(AdminProgram, without_a_reachable_display_it_says_so_and_ends_with_1) {
    struct Case {
        const char* name;
        const char* display; // DISPLAY, or null
        std::vector<std::string> arguments;
    };
    const std::vector<Case> cases = {
        {"no display variable", nullptr, {}},
        {"a display number no server has", ":87", {}},
        {"unknown arguments", nullptr, {"--frobnicate", "x"}},
        {"-platform xcb named", nullptr, {"-platform", "xcb"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.display) setenv("DISPLAY", c.display, 1);
        else unsetenv("DISPLAY");
        const auto [output, status] = run(c.arguments);
        EXPECT_EQ(status, 1) << output;
        EXPECT_EQ(output, "admin: no display available (set DISPLAY or use -platform offscreen)\n");
    }
}

} // namespace
