// The tester is looked for beside the running program only. This program
// lies in a directory of its own, where the test puts a stand-in tester. It
// is started as the administration program can be, with Qt's options of the
// platform and the display, which the tester gets before the alias.
#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtWidgets/QMessageBox>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "core/configuration_storage.h"
#include "core/translations.h"
#include "gui/admin/admin_application.h"
#include "gui/admin/main_window.h"
#include "support/fake_hardware.h"
#include "support/modal_watcher.h"
#include "support/qt_warnings.h"
#include "support/temporary_directory.h"
#include "../support/wait_until.h"

namespace {

// A stand-in that records its arguments, one a line, into a file beside it.
std::string write_tester(const std::filesystem::path& directory) {
    const std::filesystem::path path = directory / "tester";
    std::ofstream(path) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.args.tmp\"\n"
                           "mv \"$0.args.tmp\" \"$0.args\"\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path.string() + ".args";
}

std::string wait_for(const std::string& path) {
    wait_until([&] { return std::filesystem::exists(path); }, "the stand-in's record");
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(TesterLookup, only_the_program_directory_is_searched_and_a_missing_tester_is_shown) {
    TemporaryDirectory directory;
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(directory.path());
    setenv("ZOREK_LYN36_USER_DIR", (directory.path() + "/user").c_str(), 1);
    setenv("ZOREK_LYN36_SYSTEM_DIR", (directory.path() + "/system").c_str(), 1);
    // A tester first on the search path is never taken either.
    const std::string path_before = getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin";
    setenv("PATH", (directory.path() + ":" + path_before).c_str(), 1);
    AdminApplication::instance().language_id = 1;
    activate_language_by_id(AdminApplication::instance().locales, 1);
    const std::filesystem::path beside = QCoreApplication::applicationDirPath().toStdString();
    std::filesystem::remove(beside / "tester");
    std::filesystem::remove(beside / "tester.args");
    const std::string stray = write_tester(directory.path());

    FakeHardware hardware;
    hardware.present = {{"id-0", "0"}};
    {
        MainWindow window(nullptr, {&hardware});
        window.scope = per_user_scope;
        window.show();
        window.on_btn_refresh_clicked();
        window.modified = false;
        QStandardItem* alias = window.tree_model().item(0)->child(0)->child(0);
        window.devices->setCurrentIndex(alias->index());
        ASSERT_TRUE(window.btn_tester->isEnabled());

        const std::vector<SeenBox> boxes = click_answering(window.btn_tester);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].icon, QMessageBox::Critical);
        EXPECT_EQ(boxes[0].text.toStdString(),
                  "Error: The program " + (beside / "tester").string() + " could not be started.");

        const std::string args = write_tester(beside);
        window.btn_tester->click();
        EXPECT_EQ(wait_for(args), "-platform\noffscreen\n-display\n:5\nFAKE_0\n");
        std::filesystem::remove(beside / "tester");
        std::filesystem::remove(args);
    }
    EXPECT_FALSE(std::filesystem::exists(stray));
    setenv("PATH", path_before.c_str(), 1);
    std::filesystem::current_path(previous);
}

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests needs no display.
    if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
    std::vector<char*> arguments(argv, argv + argc);
    char platform[] = "-platform", offscreen[] = "offscreen", display[] = "--display", name[] = ":5";
    arguments.insert(arguments.end(), {platform, offscreen, display, name});
    int count = static_cast<int>(arguments.size());
    arguments.push_back(nullptr);
    AdminApplication application(count, arguments.data());
    fail_tests_on_qt_warnings();
    register_admin_meta_types();
    return RUN_ALL_TESTS();
}
