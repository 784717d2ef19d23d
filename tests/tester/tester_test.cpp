// The tester's window on the driver library and virtual hardware: identity,
// inputs and readings that follow the models, an alias that cannot be opened,
// a module that goes away; and its command line.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QDir>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>
#include <memory>

#include "child_process.h"
#include "support/qt_warnings.h"
#include "temporary_directory.h"
#include "tester_setup.h"
#include "tester_window.h"
#include "zorek_lyn36.h"
#include "zorek_sim/control.h"

namespace {

// Points both configuration directories into a fresh temporary directory, loads the virtual
// hardware and writes the two aliases before each test, so every test starts from the same card
// and module.
class Tester : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before write_tester_configuration, which writes into the per-user directory named
        // here.
        setenv("ZOREK_LYN36_USER_DIR", (directory.path() + "/user").c_str(), 1);
        setenv("ZOREK_LYN36_SYSTEM_DIR", (directory.path() + "/system").c_str(), 1);
        ASSERT_EQ(zk_sim_load_fixture_text(tester_fixture), ZK_SIM_OK) << zk_sim_refusal();
        write_tester_configuration();
    }

    // Changes one value of a virtual device; a refused change fails with the simulator's reason.
    static void set(const std::string& device, const std::string& key, double value) {
        ASSERT_EQ(zk_sim_set(device.c_str(), key.c_str(), value), ZK_SIM_OK) << zk_sim_refusal();
    }

    TemporaryDirectory directory;
};

TEST_F(Tester, shows_the_card_its_inputs_and_readings_and_follows_a_change) {
    set(tester_card, "fixed_input:0", 0x1234);
    set(tester_card, "fixed_input:1", 0xABCC);
    TesterWindow window("card");
    const QString text = window.readings_text();
    EXPECT_TRUE(text.contains("0: 0x5a  0101 1010")) << text.toStdString();
    // Input 0 reads 0x1234, shown in decimal as 4660 and in hex with four digits.
    EXPECT_TRUE(text.contains("  0: 4660  0x1234\n")) << text.toStdString();
    // 0xABCC is 43980; the hex column is written in lower case.
    EXPECT_TRUE(text.contains("  1: 43980  0xabcc\n")) << text.toStdString();
    // An empty status line means no driver call has failed.
    EXPECT_TRUE(window.status_text().isEmpty()) << window.status_text().toStdString();

    set(tester_card, "input_byte", 0xA5);
    // The window reads the driver again only on refresh, so the new byte 0xA5 appears after this.
    window.refresh();
    EXPECT_TRUE(window.readings_text().contains("0: 0xa5  1010 0101")) << window.readings_text().toStdString();
    // A normal run that is closed ends with exit code 0.
    window.close();
    EXPECT_EQ(window.exit_code(), 0);

    // Closed again: another program can open the card.
    unsigned int handle = 0;
    EXPECT_EQ(Zk_Init_Driver(&handle, "card"), 0);
    EXPECT_EQ(Zk_Close_Driver(handle), 0);
}

// The readings are written again every half second; a reader scrolled down
// to the card's last inputs, with a line selected, stays there while the
// values above change (and the lines with them their length).
TEST_F(Tester, an_update_keeps_the_scroll_position_and_the_selection) {
    TesterWindow window("card");
    window.show();
    auto* readings = window.findChild<QPlainTextEdit*>("readings");
    ASSERT_NE(readings, nullptr);
    QScrollBar* scroll = readings->verticalScrollBar();
    // The 32 inputs must overflow the view, or keeping the scroll position proves nothing.
    ASSERT_GT(scroll->maximum(), 0) << "the 32 inputs fit: nothing to scroll";
    // One short of the maximum, so a view that jumps to the end would show up as a change.
    scroll->setValue(scroll->maximum() - 1);
    const int scrolled = scroll->value();

    // The line of input 30, which keeps its value.
    const QString line = QStringLiteral("  30: 0  0x0000");
    // The trailing newline makes the match take the whole line of input 30.
    const int start = readings->toPlainText().indexOf(line + QLatin1Char('\n'));
    ASSERT_GE(start, 0) << readings->toPlainText().toStdString();
    QTextCursor selection(readings->document());
    // Skips the two leading spaces; the selection ends just before the newline.
    selection.setPosition(start + 2);
    selection.setPosition(start + line.size(), QTextCursor::KeepAnchor);
    readings->setTextCursor(selection);
    ASSERT_EQ(readings->textCursor().selectedText(), QStringLiteral("30: 0  0x0000"));

    // Five-digit values make the lines above input 30 longer; for example, input 29 becomes 40029.
    for (int input = 0; input < 30; ++input) set(tester_card, "fixed_input:" + std::to_string(input), 40000 + input);
    window.refresh();
    // 40029 is 0x9c5d, which confirms that the update reached the text.
    EXPECT_TRUE(window.readings_text().contains("  29: 40029  0x9c5d\n")) << window.readings_text().toStdString();
    EXPECT_EQ(scroll->value(), scrolled);
    EXPECT_EQ(readings->textCursor().selectedText(), QStringLiteral("30: 0  0x0000"));
    QDir().mkpath(ZK_SCREENSHOTS);
    window.grab().save(QStringLiteral(ZK_SCREENSHOTS "/tester-scrolled.png"));

    // Back to shorter lines: still in place.
    for (int input = 0; input < 30; ++input) set(tester_card, "fixed_input:" + std::to_string(input), input);
    window.refresh();
    // 29 is 0x001d.
    EXPECT_TRUE(window.readings_text().contains("  29: 29  0x001d\n")) << window.readings_text().toStdString();
    EXPECT_EQ(scroll->value(), scrolled);
    EXPECT_EQ(readings->textCursor().selectedText(), QStringLiteral("30: 0  0x0000"));
    window.close();
}

TEST_F(Tester, shows_the_module_and_an_unplug_in_its_status_line) {
    set("W1", "code0", 0x4000);
    set("W1", "di", 2);
    TesterWindow window("module");
    window.show();
    QDir().mkpath(ZK_SCREENSHOTS);
    window.grab().save(QStringLiteral(ZK_SCREENSHOTS "/tester.png"));
    EXPECT_TRUE(window.readings_text().contains("0: 0x02  10")) << window.readings_text().toStdString();
    EXPECT_TRUE(window.readings_text().contains("  0: 16384  0x4000\n")) << window.readings_text().toStdString();

    set("W1", "di", 1);
    window.refresh();
    // di 1 gives 0x01, shown with the bits 01.
    EXPECT_TRUE(window.readings_text().contains("0: 0x01  01")) << window.readings_text().toStdString();

    // The module goes away while the window still holds it open.
    ASSERT_EQ(zk_sim_remove_device("W1"), ZK_SIM_OK);
    window.refresh();
    // The next read fails, and the status line names the failing call.
    EXPECT_TRUE(window.status_text().contains("Zk_Get_DI")) << window.status_text().toStdString();
    window.close();
    // A lost module still ends with exit code 0.
    EXPECT_EQ(window.exit_code(), 0);
}

// The aliases are one that is not configured, one that looks like an option, and one holding a
// percent sign; each must fail to open, and the window shows the failing call and the status in
// parentheses.
TEST_F(Tester, an_alias_that_cannot_be_opened_shows_the_decoded_error) {
    for (const char* alias : {"nobody", "-x", "50% off"}) {
        TesterWindow window(alias);
        EXPECT_TRUE(window.readings_text().contains("Zk_Init_Driver")) << window.readings_text().toStdString();
        EXPECT_TRUE(window.readings_text().contains("(23006)")) << window.readings_text().toStdString();
        window.close();
        // An alias that cannot be opened ends the run with exit code 1.
        EXPECT_EQ(window.exit_code(), 1);
    }
}

// Czech is the library's default language; the tester brings its own catalogs.
TEST_F(Tester, speaks_the_configured_language) {
    // Applied before the window is built, so its widgets are created in the configured language.
    apply_configured_language();
    TesterWindow window("card");
    const QPushButton* close = window.findChild<QPushButton*>("btn_close");
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->text(), QString::fromUtf8("Zavřít"));
    EXPECT_TRUE(window.readings_text().contains(QString::fromUtf8("Digitální vstupy:")));
    window.close();
}

// A missing alias, two aliases, "-display" taking card as its value, and an option other than
// display or platform must all end with status 2.
TEST(TesterProgram, wants_exactly_one_alias_and_a_display) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{}, {"a", "b"}, {"-display", "card"}, {"-style", "fusion", "card"},
          {"-display", ":87", "a", "b"}}) {
        ChildProcess tester(ZK_TESTER, arguments);
        EXPECT_EQ(tester.wait(), 2);
    }
    struct Case {
        const char* platform; // QT_QPA_PLATFORM
        const char* why;
    };
    // With a valid alias but no usable display, the tester must end with 1 and print exactly one
    // line giving the reason.
    for (const Case& c : {Case{"xcb", "cannot connect to X display :87"}, // an X display that nobody serves
                          Case{"xcb:nograb", "cannot connect to X display :87"},
                          Case{"bogus", "no Qt platform plugin \"bogus\""},
                          // Present plugins whose needs are not checked: Qt would abort.
                          Case{"linuxfb", "the Qt platform \"linuxfb\" is not supported"},
                          Case{"eglfs", "the Qt platform \"eglfs\" is not supported"},
                          Case{"minimalegl", "the Qt platform \"minimalegl\" is not supported"}}) {
        SCOPED_TRACE(c.platform);
        setenv("QT_QPA_PLATFORM", c.platform, 1);
        setenv("DISPLAY", ":87", 1);
        // The shell runs the tester ($0) with its arguments and sends stderr to stdout, so
        // read_all captures the message.
        ChildProcess tester("/bin/sh", {"-c", "exec \"$0\" \"$@\" 2>&1", ZK_TESTER, "card"});
        const std::string said = tester.read_all();
        EXPECT_EQ(tester.wait(), 1) << said;
        EXPECT_EQ(said, std::string("tester: no display available: ") + c.why +
                            " (set DISPLAY or use QT_QPA_PLATFORM=offscreen)\n");
    }
    // Restores the platform and display that the other tests in this process run with.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    unsetenv("DISPLAY");
}

// The administration program hands on its display and platform options
// before the alias; the alias stays the last argument, whatever it looks like.
TEST(TesterProgram, takes_the_display_and_platform_options_before_the_alias) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        const char* why;
    };
    const Case cases[] = {
        {"the display option", {"-display", ":87", "card"}, "cannot connect to X display :87"},
        {"both options", {"-display", ":87", "-platform", "xcb", "card"},
         "cannot connect to X display :87"},
        {"the platform option over the variable", {"--platform", "linuxfb", "card"},
         "the Qt platform \"linuxfb\" is not supported"},
        {"a platform without a plugin", {"-platform", "bogus", "-display", ":87", "card"},
         "no Qt platform plugin \"bogus\""},
        {"an alias that looks like an option", {"-platform", "linuxfb", "-display"},
         "the Qt platform \"linuxfb\" is not supported"},
    };
    // Every case must fail: a usable platform would leave the tester running.
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    // With xcb and no DISPLAY, every case fails unless an option supplies a display.
    unsetenv("DISPLAY");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases include --platform with two dashes, and an alias "-display" that is read as
        // the alias because it comes last.
        std::vector<std::string> shell{"-c", "exec \"$0\" \"$@\" 2>&1", ZK_TESTER};
        shell.insert(shell.end(), c.arguments.begin(), c.arguments.end());
        ChildProcess tester("/bin/sh", shell);
        const std::string said = tester.read_all();
        EXPECT_EQ(tester.wait(), 1) << said;
        EXPECT_EQ(said, std::string("tester: no display available: ") + c.why +
                            " (set DISPLAY or use QT_QPA_PLATFORM=offscreen)\n");
    }
    // Puts back the offscreen platform for the tests that follow.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    std::unique_ptr<QApplication> application;
    // Listing tests creates no QApplication, so the listing works without any display.
    if (!GTEST_FLAG_GET(list_tests)) {
        application = std::make_unique<QApplication>(argc, argv);
        // Turns any Qt warning into a test failure.
        fail_tests_on_qt_warnings();
    }
    return RUN_ALL_TESTS();
}
