// The main window in a directory whose D2XX library lacks a function: the
// USB row names the missing library.
#include <gtest/gtest.h>

#include "core/outside_libraries.h"
#include "gui/admin/admin_application.h"
#include "gui/admin/main_window.h"
#include "support/temporary_directory.h"

namespace {

TEST(MissingDrivers, the_usb_row_names_the_library_that_could_not_be_loaded) {
    TemporaryDirectory directory;
    setenv("ZOREK_LYN36_USER_DIR", (directory.path() + "/user").c_str(), 1);
    setenv("ZOREK_LYN36_SYSTEM_DIR", (directory.path() + "/system").c_str(), 1);
    load_shared_libraries();
    AdminApplication::instance().language_id = 1;
    activate_language_by_id(AdminApplication::instance().locales, 1);
    MainWindow window;
    ASSERT_TRUE(window.load_configuration());
    window.rebuild_tree();
    ASSERT_EQ(window.tree_model().rowCount(), 2);
    EXPECT_EQ(window.tree_model().item(0)->text().toStdString(), "USB (missing drivers:  ftd2xx)");
    EXPECT_EQ(window.tree_model().item(1)->text().toStdString(), "PCI");
}

} // namespace
