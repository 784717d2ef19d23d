// GoogleTest's main with the widget application object the panels need.
// Listing the tests (CTest's discovery, without the offscreen platform)
// needs no application object.
#include <gtest/gtest.h>

#include <QtWidgets/QApplication>

#include <memory>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    std::unique_ptr<QApplication> application;
    if (!GTEST_FLAG_GET(list_tests)) application = std::make_unique<QApplication>(argc, argv);
    return RUN_ALL_TESTS();
}
