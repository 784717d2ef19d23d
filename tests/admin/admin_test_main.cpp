// The GUI tests of the administration program run inside its application
// object, as the program does.
#include <gtest/gtest.h>

#include "gui/admin/admin_application.h"
#include "support/qt_warnings.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests needs no display.
    if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
    AdminApplication application(argc, argv);
    fail_tests_on_qt_warnings();
    register_admin_meta_types();
    return RUN_ALL_TESTS();
}
