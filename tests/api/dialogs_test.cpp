// The parameters dialog and the administration program as exports reach them.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "api/administration_program.h"
#include "api/parameters_dialog_step.h"
#include "api_fixture.h"
#include "platform/codepage.h"
#include "support/scoped_variable.h"
#include "../support/wait_until.h"

namespace {

// Every test starts with alias a of one present fake device already opened, its handle kept in
// handle.
class Dialogs : public ApiTest {
protected:
    void SetUp() override {
        ApiTest::SetUp();
        hardware.present = {{"fake_1", "S1"}};
        write_configuration({{"FAKE", "fake_1", "S1", {alias("a")}}});
        handle = open("a");
    }
    void TearDown() override {
        // The dialog replacement that the accepted-dialog test sets is reached through a function,
        // not held by the fixture, so it is cleared here before the next test.
        parameters_dialog_window() = nullptr;
        ApiTest::TearDown();
    }
    std::string message_of(unsigned int code) {
        char function[ZK_TEXT_SIZE], message[ZK_TEXT_SIZE];
        Zk_Get_ErrorMessage(code, function, message);
        return message;
    }
    unsigned int handle = 0;
    ScopedVariable platform{"QT_QPA_PLATFORM"}, display{"DISPLAY"}, wayland{"WAYLAND_DISPLAY"};
};

// Both answers come from handle checks: reason 2 of export 41 for the unknown handle 77, then
// reason 50 once the handle is closed.
TEST_F(Dialogs, the_entry_checks_come_first) {
    EXPECT_EQ(Zk_Visual_Parameters(77), 41002);
    ASSERT_EQ(Zk_Close_Driver(handle), 0);
    EXPECT_EQ(Zk_Visual_Parameters(handle), 41050);
}

TEST_F(Dialogs, without_a_display_the_dialog_is_refused) {
    platform.unset();
    display.unset();
    wayland.unset();
    // Parameter 350 at 1.0 picks English, so the messages compared below are the English catalog
    // texts.
    ASSERT_EQ(Zk_Set_Parameters(0, 350, 1.0, nullptr, 1, 0), 0);
    // With all three display variables unset, the dialog is refused with reason 3 of export 41.
    EXPECT_EQ(Zk_Visual_Parameters(handle), 41003);
    EXPECT_EQ(message_of(41003), "no display available");
}

TEST_F(Dialogs, a_type_without_a_panel_is_refused_with_error_3) {
    // offscreen passes the display check, so here the refusal comes from the FAKE type having no
    // panel, and its message is the one of Error(3).
    platform.set("offscreen");
    ASSERT_EQ(Zk_Set_Parameters(0, 350, 1.0, nullptr, 1, 0), 0);
    const ParameterMap before = context().library.find_entry(handle).instance->parameter_map();
    EXPECT_EQ(Zk_Visual_Parameters(handle), 41003);
    EXPECT_EQ(message_of(41003), Error(3).what());
    // The map is compared with its copy from before the call, to show that the refusal changed
    // nothing.
    EXPECT_EQ(context().library.find_entry(handle).instance->parameter_map(), before);
}

TEST_F(Dialogs, an_accepted_dialog_applies_and_saves) {
    platform.set("offscreen");
    parameters_dialog_window() = [](ConfiguredDevice& entry, bool& save) {
        entry.instance->edit_parameter_map([](ParameterMap& map) { map[280].num = 1.0; });
        save = true;
        return true;
    };
    EXPECT_EQ(Zk_Visual_Parameters(handle), 0);
    // Read from the stored per-user document rather than the device, to show that the accepted
    // edit was also saved.
    auto document = stored_configuration();
    EXPECT_EQ(document->devices[0]->aliases.at("a").at(280).num, 1.0);
}

TEST_F(Dialogs, without_a_display_the_administration_program_is_not_started_and_the_error_says_why) {
    const std::string previous = std::filesystem::current_path();
    std::filesystem::current_path(directory.path());
    const std::string marker = directory.path() + "/started";
    // The script in the current directory touches the marker when run, so the marker's absence at
    // the end proves that no case started it.
    std::ofstream("admin") << "#!/bin/sh\ntouch '" << marker << "'\n";
    chmod("admin", 0755);
    ASSERT_EQ(Zk_Set_Parameters(0, 350, 1.0, nullptr, 1, 0), 0);
    struct Case {
        const char* name;
        const char* platform; // QT_QPA_PLATFORM, or null
        const char* display;  // DISPLAY, or null
        const char* message;
    };
    // The second case selects the X platform with display :87, which the check cannot connect to.
    const Case cases[] = {
        {"no display variable", nullptr, nullptr, "no display available: DISPLAY is not set"},
        {"a display nobody serves", "xcb", ":87", "no display available: cannot connect to X display :87"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.platform) platform.set(c.platform);
        else platform.unset();
        if (c.display) display.set(c.display);
        else display.unset();
        wayland.unset();
        // 40003 each time; the text after the colon names what was missing.
        EXPECT_EQ(Zk_Visual_Administrate(), 40003);
        EXPECT_EQ(message_of(40003), c.message);
    }
    EXPECT_FALSE(std::filesystem::exists(marker)) << "refused before the start";
    std::filesystem::current_path(previous);
}

// A platform the check cannot vouch for is refused as a missing display is:
// the started program would only end with its message on its own standard
// error. The reason is the catalog's, in the language chosen.
TEST_F(Dialogs, a_platform_that_cannot_be_checked_is_refused_in_the_chosen_language) {
    const std::string previous = std::filesystem::current_path();
    std::filesystem::current_path(directory.path());
    const std::string marker = directory.path() + "/started";
    std::ofstream("admin") << "#!/bin/sh\ntouch '" << marker << "'\n";
    chmod("admin", 0755);
    struct Case {
        const char* name;
        double language; // parameter 350
        const char* platform;
        const char* display; // DISPLAY, or null
        const char* message; // UTF-8
    };
    // The linuxfb case shows that options after the colon are left out of the platform named in
    // the message.
    const Case cases[] = {
        {"an unknown platform, English", 1, "bogus", nullptr,
         "no display available: the Qt platform \"bogus\" is not supported"},
        {"an unknown platform, Czech", 0, "bogus", nullptr,
         "není k dispozici žádný displej: platforma Qt \"bogus\" není podporována"},
        {"a frame buffer, with options", 1, "linuxfb:fb=/dev/fb0", nullptr,
         "no display available: the Qt platform \"linuxfb\" is not supported"},
        {"EGL, Czech", 0, "eglfs", nullptr, "není k dispozici žádný displej: platforma Qt \"eglfs\" není podporována"},
        {"no display variable, Czech", 0, "xcb", nullptr,
         "není k dispozici žádný displej: proměnná DISPLAY není nastavena"},
        {"a display nobody serves, Czech", 0, "xcb", ":87",
         "není k dispozici žádný displej: nelze se připojit k displeji X :87"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The language is set per case: 1 gives the English text, 0 the Czech.
        ASSERT_EQ(Zk_Set_Parameters(0, 350, c.language, nullptr, 1, 0), 0);
        platform.set(c.platform);
        if (c.display) display.set(c.display);
        else display.unset();
        wayland.unset();
        EXPECT_EQ(Zk_Visual_Administrate(), 40003);
        char expected[ZK_TEXT_SIZE];
        // Messages come back in Windows-1250, so the UTF-8 expectation is converted to that code
        // page before comparing.
        platform::utf8_to_cp1250(expected, sizeof expected, c.message);
        EXPECT_EQ(message_of(40003), expected);
    }
    EXPECT_FALSE(std::filesystem::exists(marker)) << "refused before the start";
    std::filesystem::current_path(previous);
}

TEST_F(Dialogs, the_administration_program_is_started_from_the_first_candidate) {
    platform.set("offscreen");
    const std::string previous = std::filesystem::current_path();
    std::filesystem::current_path(directory.path());
    // The outcomes below hold only when find_administration_program finds nothing installed, so
    // the test is skipped otherwise.
    if (!find_administration_program().empty()) GTEST_SKIP() << "an administration program is installed";

    EXPECT_EQ(Zk_Visual_Administrate(), 40904);
    const std::string marker = directory.path() + "/started";
    std::ofstream("admin") << "#!/bin/sh\ntouch '" << marker << "'\n";
    chmod("admin", 0644);
    // Before the script exists, and while it lacks execute permission, the start fails with the
    // same reason 904.
    EXPECT_EQ(Zk_Visual_Administrate(), 40904);  // not startable
    chmod("admin", 0755);
    // With 0755 the script starts and the call returns 0; the marker appears only once the started
    // program has run, so the test waits for it.
    EXPECT_EQ(Zk_Visual_Administrate(), 0);
    EXPECT_TRUE(wait_until([&] { return std::filesystem::exists(marker); }, "the started program's mark"));
    std::filesystem::current_path(previous);
}

} // namespace
