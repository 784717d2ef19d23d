// The tester and the administration program on an X display of their own
// (the test runs under xvfb-run, without a window manager): each really shows
// its window, grabbed from the screen into the build tree's screenshots, and
// is still running when it is asked to end.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QRect>
#include <QPoint>
#include <QScreen>
#include <QString>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "child_process.h"
#include "temporary_directory.h"
#include "tester_setup.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// How long a program may take to show its window; a bound, not a measurement.
constexpr auto window_wait = 30s;
constexpr auto poll_interval = 100ms;
// Text and frames give a painted window far more colours than this.
constexpr int few_colours = 8;

QImage grab_screen() {
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
}

// The bounding box of the pixels that differ between two grabs.
QRect changed_region(const QImage& before, const QImage& after) {
    if (before.size() != after.size()) return after.rect();
    int left = after.width(), right = -1, top = after.height(), bottom = -1;
    for (int y = 0; y < after.height(); ++y) {
        const auto* old_line = reinterpret_cast<const QRgb*>(before.constScanLine(y));
        const auto* new_line = reinterpret_cast<const QRgb*>(after.constScanLine(y));
        for (int x = 0; x < after.width(); ++x) {
            if (old_line[x] == new_line[x]) continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

// Distinct colours inside region, counted up to limit.
int colours_in(const QImage& image, const QRect& region, int limit = 1000) {
    std::set<QRgb> colours;
    for (int y = region.top(); y <= region.bottom(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = region.left(); x <= region.right(); ++x) {
            colours.insert(line[x]);
            if (static_cast<int>(colours.size()) >= limit) return limit;
        }
    }
    return static_cast<int>(colours.size());
}

struct Shown {
    QImage screen;
    QRect region;
};

// Grabs the screen until it differs from before in a painted, non-uniform
// region and two grabs in a row are equal (the window has finished painting);
// nothing when the program ends first or the wait runs out.
std::optional<Shown> wait_until_shown(const QImage& before, ChildProcess& program, const char* name) {
    const auto deadline = std::chrono::steady_clock::now() + window_wait;
    QImage previous;
    QRect region;
    int colours = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        if (!program.running()) {
            ADD_FAILURE() << name << " ended before showing its window, status " << program.wait();
            return std::nullopt;
        }
        QImage screen = grab_screen();
        region = changed_region(before, screen);
        colours = region.isEmpty() ? 0 : colours_in(screen, region);
        if (colours > few_colours && screen == previous) return Shown{screen, region};
        previous = std::move(screen);
        std::this_thread::sleep_for(poll_interval);
    }
    ADD_FAILURE() << name << " showed no painted window within " << window_wait.count() << " s; last changed region "
                  << region.width() << "x" << region.height() << " with " << colours << " colours";
    return std::nullopt;
}

// The window's region must look like a window: a plausible size, not the whole screen.
void expect_window_sized(const Shown& shown, const char* name) {
    const QRect& region = shown.region;
    EXPECT_GE(region.width(), 150) << name;
    EXPECT_GE(region.height(), 80) << name;
    EXPECT_LT(region.width(), shown.screen.width()) << name;
    EXPECT_LT(region.height(), shown.screen.height()) << name;
}

void save_screenshot(const QImage& screen, const QRect& region, const std::string& file_name) {
    fs::create_directories(ZK_SCREENSHOTS);
    const std::string path = std::string(ZK_SCREENSHOTS) + "/" + file_name;
    EXPECT_TRUE(screen.copy(region).save(QString::fromStdString(path))) << path;
}

// A program asked to end must have been running until then, and end by the request.
void expect_ended_on_request(ChildProcess& program, const char* name) {
    ASSERT_TRUE(program.running()) << name << " ended on its own, status " << program.wait();
    program.terminate();
    EXPECT_EQ(program.wait(), 128 + SIGTERM) << name;
}

class X11Screens : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(directory.path().empty());
        const fs::path root = directory.path();
        for (const char* name : {"user", "system", "runtime"}) fs::create_directory(root / name);
        setenv("ZOREK_LYN36_USER_DIR", (root / "user").c_str(), 1);
        setenv("ZOREK_LYN36_SYSTEM_DIR", (root / "system").c_str(), 1);
        setenv("ZOREK_VIRTUAL_RUNTIME_DIR", (root / "runtime").c_str(), 1);
        setenv("ZOREK_VIRTUAL_HARDWARE", directory.write("fixture.yaml", tester_fixture).c_str(), 1);
        write_tester_configuration();
    }

    void TearDown() override { unsetenv("ZOREK_VIRTUAL_HARDWARE"); }

    TemporaryDirectory directory;
};

TEST_F(X11Screens, the_tester_and_the_administration_program_show_their_windows) {
    const QImage empty = grab_screen();
    ASSERT_FALSE(empty.isNull());
    ASSERT_EQ(colours_in(empty, empty.rect()), 1) << "the screen is not empty before the programs start";

    ChildProcess tester(ZK_TESTER, {"card"});
    ASSERT_TRUE(tester.started());
    const std::optional<Shown> tester_shown = wait_until_shown(empty, tester, "tester");
    ASSERT_TRUE(tester_shown);
    expect_window_sized(*tester_shown, "tester");
    save_screenshot(tester_shown->screen, tester_shown->region, "tester-x11.png");

    // Its entry dialog comes first; it shows over or beside the tester's window.
    ChildProcess admin(ZK_ADMIN, {});
    ASSERT_TRUE(admin.started());
    const std::optional<Shown> admin_shown = wait_until_shown(tester_shown->screen, admin, "admin");
    ASSERT_TRUE(admin_shown);
    expect_window_sized(*admin_shown, "admin");
    // Without a window manager the dialog may lie over the tester's window,
    // whose background hides its margins from the comparison: the picture
    // shows everything painted, the dialog on top.
    save_screenshot(admin_shown->screen, changed_region(empty, admin_shown->screen), "admin-entry-x11.png");

    expect_ended_on_request(admin, "admin");
    expect_ended_on_request(tester, "tester");
}

// Qt's -display option names the X display, as Qt itself reads it: a display
// nobody serves is refused with the program's message, a served one is used
// even without DISPLAY.
TEST_F(X11Screens, the_administration_program_follows_the_display_option) {
    const std::string served = getenv("DISPLAY");
    {
        ChildProcess refused("/bin/sh", {"-c", "exec \"$0\" \"$@\" 2>&1", ZK_ADMIN, "-display", ":187"});
        const std::string said = refused.read_all();
        EXPECT_EQ(refused.wait(), 1) << said;
        EXPECT_EQ(said, "admin: no display available: cannot connect to X display :187 "
                        "(set DISPLAY or use -platform offscreen)\n");
    }
    const QImage before = grab_screen();
    unsetenv("DISPLAY");
    unsetenv("QT_QPA_PLATFORM");
    ChildProcess admin(ZK_ADMIN, {"-display", served});
    setenv("DISPLAY", served.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    ASSERT_TRUE(admin.started());
    const std::optional<Shown> shown = wait_until_shown(before, admin, "admin -display");
    ASSERT_TRUE(shown);
    expect_window_sized(*shown, "admin -display");
    expect_ended_on_request(admin, "admin -display");
}

// The administration program hands its -display on to the tester: the
// tester shows its window there, even without DISPLAY.
TEST_F(X11Screens, the_tester_follows_the_display_option) {
    const std::string served = getenv("DISPLAY");
    const QImage before = grab_screen();
    unsetenv("DISPLAY");
    ChildProcess tester(ZK_TESTER, {"-platform", "xcb", "-display", served, "card"});
    setenv("DISPLAY", served.c_str(), 1);
    ASSERT_TRUE(tester.started());
    const std::optional<Shown> shown = wait_until_shown(before, tester, "tester -display");
    ASSERT_TRUE(shown);
    expect_window_sized(*shown, "tester -display");
    save_screenshot(shown->screen, shown->region, "tester-display-option-x11.png");
    expect_ended_on_request(tester, "tester -display");
}

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
    // A real X display, as xvfb-run gives: the programs started inherit the platform.
    const char* display = getenv("DISPLAY");
    if (!display || !*display) {
        std::fprintf(stderr, "x11_screens_test: no DISPLAY; run it under xvfb-run\n");
        return 1;
    }
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    QGuiApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
