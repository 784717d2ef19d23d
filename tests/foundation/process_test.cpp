/*
 * Tests start_process and start_process_with_arguments on a copy of a recorder program whose
 * directory and file names both hold blanks. The recorder writes what it received to the file
 * named by ZK_RECORD_FILE: a first line carrying its pid, one "arg" line per argument, lines
 * starting "fd " with descriptor numbers, and "end" last. The tests poll that file until it is
 * whole, then check arguments, descriptors and reaping.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/utilities.h"
#include "test_files.h"
#include "../support/wait_until.h"

namespace {

using namespace std::chrono_literals;

// Waits (bounded) until the recorder has written its whole file.
std::vector<std::string> wait_for_record(const std::string& path) {
    std::vector<std::string> lines;
    // The file may be read while still being written, so only a record ending in "end" counts; on
    // timeout an empty vector comes back.
    if (!wait_until([&] { return !(lines = read_lines(path)).empty() && lines.back() == "end"; }, "the whole record"))
        return {};
    return lines;
}

bool process_gone(pid_t pid) {
    // kill with signal 0 only checks that the pid exists, and it still succeeds for an unreaped
    // zombie, so a failure means the child was reaped.
    return wait_until([&] { return kill(pid, 0) != 0; }, "the child reaped");
}

class StartProcess : public ::testing::Test {
protected:
    void SetUp() override {
        program_dir_ = dir_.path() + "/dir with blanks";
        std::filesystem::create_directory(program_dir_);
        program_ = program_dir_ + "/argv recorder";
        std::filesystem::copy_file(ZK_ARGV_RECORDER, program_);
        record_ = dir_.path() + "/record.txt";
        // The child learns its record path from the environment it inherits; the 1 overwrites any
        // earlier value.
        setenv("ZK_RECORD_FILE", record_.c_str(), 1);
    }
    void TearDown() override { unsetenv("ZK_RECORD_FILE"); }

    TemporaryDirectory dir_;
    std::string program_dir_, program_, record_;
};

TEST_F(StartProcess, path_and_arguments_with_blanks_arrive_intact) {
    // Blanks, quotes, an empty argument and a printf directive would each be altered if the
    // arguments passed through a shell or a format call.
    const std::vector<std::string> arguments = {"one two", "\"quoted\"", "", "100%s"};
    ASSERT_TRUE(start_process_with_arguments(program_.c_str(), arguments));
    const auto lines = wait_for_record(record_);
    ASSERT_GE(lines.size(), 6u);
    // lines[1] is argv[0], which must be the full path with its blanks.
    EXPECT_EQ(lines[1], "arg " + program_);
    EXPECT_EQ(lines[2], "arg one two");
    EXPECT_EQ(lines[3], "arg \"quoted\"");
    EXPECT_EQ(lines[4], "arg ");
    EXPECT_EQ(lines[5], "arg 100%s");
}

TEST_F(StartProcess, the_child_inherits_no_descriptors_and_is_reaped) {
    const int inheritable = open("/dev/null", O_RDONLY);  // deliberately without O_CLOEXEC
    ASSERT_GE(inheritable, 3);
    const bool started = start_process(program_.c_str());
    // Closed only after the start, so the descriptor is open while the child is made.
    close(inheritable);
    ASSERT_TRUE(started);

    const auto lines = wait_for_record(record_);
    ASSERT_FALSE(lines.empty());
    for (const auto& line : lines) {
        if (line.rfind("fd ", 0) == 0) {
            EXPECT_LT(std::atoi(line.c_str() + 3), 3) << line;
        }
    }
    // The first record line holds the pid after a four-character prefix.
    const pid_t pid = static_cast<pid_t>(std::atol(lines.front().c_str() + 4));
    EXPECT_TRUE(process_gone(pid)) << "child " << pid << " was not reaped";
}

TEST_F(StartProcess, programs_that_cannot_run_give_false) {
    const std::string not_executable = dir_.path() + "/plain.txt";
    std::ofstream(not_executable) << "#!/bin/sh\nexit 0\n";
    chmod(not_executable.c_str(), 0644);
    // A missing file, a script without execute permission, a directory and the empty path must
    // each give false.
    EXPECT_FALSE(start_process((dir_.path() + "/missing").c_str()));
    EXPECT_FALSE(start_process(not_executable.c_str()));
    EXPECT_FALSE(start_process(program_dir_.c_str()));
    EXPECT_FALSE(start_process(""));
    // Only the part before the blank would exist if a shell split the path.
    EXPECT_FALSE(start_process((dir_.path() + "/dir").c_str()));
}

} // namespace
