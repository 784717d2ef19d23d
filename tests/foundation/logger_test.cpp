/*
 * Tests the file logger in two ways: by running the log writer program as a separate process in a
 * temporary directory, and by driving a FileLogger directly. Each log file is read back line by
 * line. A log must hold a start marker first, a stop marker last, and lines stamped with the date,
 * the time and microseconds.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "core/file_logger.h"
#include "test_files.h"

namespace {

const std::regex stamped_line(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{6} .*$)");

// Runs a program with dir as its current directory and waits for it.
int run_in_directory(const char* program, const std::string& dir) {
    // In the child, a failed chdir exits with 126 and a failed exec with 127, so these differ from
    // the program's own status; a child ended by a signal gives -1.
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        execl(program, program, static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(FileLogger, a_process_log_has_start_stamped_lines_and_stop) {
    TemporaryDirectory dir;
    ASSERT_EQ(run_in_directory(ZK_LOG_WRITER, dir.path()), 0);
    const auto lines = read_lines(dir.path() + "/ZOREK_LYN36.log");
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "--- start ---");
    EXPECT_TRUE(std::regex_match(lines[1], stamped_line)) << lines[1];
    // The stamp "YYYY-MM-DD HH:MM:SS.ffffff " is 10 + 1 + 15 + 1 = 27 characters, so the message
    // starts at index 27.
    EXPECT_EQ(lines[1].substr(27), "first line 1");
    EXPECT_EQ(lines[2].substr(27), "second line 100%");
    EXPECT_EQ(lines[3], "--- stop ---");

    // Each process appends its own start.
    ASSERT_EQ(run_in_directory(ZK_LOG_WRITER, dir.path()), 0);
    // The second run appends its own start, two lines and stop, so 4 + 4 = 8.
    EXPECT_EQ(read_lines(dir.path() + "/ZOREK_LYN36.log").size(), 8u);
}

TEST(FileLogger, concurrent_lines_stay_whole_with_one_start) {
    TemporaryDirectory dir;
    const std::string file = dir.path() + "/threads.log";
    {
        FileLogger log(file.c_str());
        std::vector<std::thread> writers;
        for (int t = 0; t < 4; ++t)
            writers.emplace_back([&log, t] {
                for (int i = 0; i < 200; ++i) log.log("thread %d line %03d %s", t, i, "payload-payload-payload");
            });
        for (auto& w : writers) w.join();
    }
    const auto lines = read_lines(file);
    // Four threads of 200 lines each, plus one start and one stop, give 4 × 200 + 2 = 802; a torn
    // or merged line fails the whole-line pattern below.
    ASSERT_EQ(lines.size(), 802u);
    EXPECT_EQ(lines.front(), "--- start ---");
    EXPECT_EQ(lines.back(), "--- stop ---");
    const std::regex whole(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{6} thread [0-3] line \d{3} payload-payload-payload$)");
    for (size_t i = 1; i + 1 < lines.size(); ++i) ASSERT_TRUE(std::regex_match(lines[i], whole)) << lines[i];
}

TEST(FileLogger, an_unopenable_file_loses_lines_silently_and_opens_later) {
    TemporaryDirectory dir;
    // The directory "later" does not exist yet, so the first line cannot be written; once it
    // exists, the next call opens the file.
    const std::string file = dir.path() + "/later/x.log";
    {
        FileLogger log(file.c_str());
        log.log("lost %d", 1);
        std::filesystem::create_directory(dir.path() + "/later");
        log.log("kept %d", 2);
    }
    const auto lines = read_lines(file);
    // Start, the kept line and stop: "lost 1" leaves no trace.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1].substr(27), "kept 2");
}

} // namespace
