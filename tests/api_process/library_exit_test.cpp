// The driver library linked into an application that returns from main with
// a module open and streaming: the library's detach closes it at exit, after
// everything the application's calls brought into use and before the log and
// the loaders of the outside libraries go.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "child_process.h"
#include "support/scratch_environment.h"
#include "support/user_configuration.h"

namespace {

namespace fs = std::filesystem;

class LibraryExit : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(scratch.ready());
        setenv("ZOREK_VIRTUAL_HARDWARE",
               work().write("fixture.yaml", "modules:\n  - {model: weno-8257a, serial: W1}\n").c_str(), 1);
        // One WENO-8257A, serial W1, under alias A1 with its type's parameters.
        save_user_configuration({{"WENO-8257A", "usb1_B3C09140W1", "sn:W1", "W1", "A1",
                                  number_parameters({{0, 0}, {14, 0}, {71, 0}, {72, 0}, {73, 0}, {74, 0}, {75, 3},
                                                     {76, 8}, {280, 0}})}});
    }

    void TearDown() override { unsetenv("ZOREK_VIRTUAL_HARDWARE"); }

    const TemporaryDirectory& work() const { return scratch.directory(); }

    std::string log_text() const {
        std::ifstream log(fs::path(work().path()) / "current" / "ZOREK_LYN36.log");
        return {std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>()};
    }

    ScratchEnvironment scratch;
};

TEST_F(LibraryExit, the_detach_closes_an_open_streaming_module_while_the_log_is_still_there) {
    ChildProcess application(ZK_EXIT_WITH_OPEN_MODULE, {work().path() + "/current", "A1", "W1"});
    ASSERT_TRUE(application.started());
    EXPECT_EQ(application.read_all(std::chrono::minutes(2)), "left open\n"); // a bound for a hang only
    EXPECT_EQ(application.wait(), 0);

    // The open, the detach's close (refused by the virtual library), then the
    // log's own end: the detach ran before the log was closed.
    const std::string log = log_text();
    const size_t opened = log.find("opened at D2XX index");
    const size_t closed = log.find("D2XX FT_Close ft_status:4");
    const size_t stopped = log.rfind("--- stop ---\n");
    ASSERT_NE(opened, std::string::npos) << log;
    ASSERT_NE(closed, std::string::npos) << log;
    ASSERT_NE(stopped, std::string::npos) << log;
    EXPECT_LT(opened, closed) << log;
    EXPECT_LT(closed, stopped) << log;
    EXPECT_EQ(stopped + 13, log.size()) << log;
}

} // namespace
