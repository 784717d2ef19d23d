#pragma once
// A program started with pipes on its standard input and output, for tests
// that need a second process.
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

class ChildProcess {
public:
    // Starts program with arguments and the current environment.
    ChildProcess(const std::string& program, const std::vector<std::string>& arguments);
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // Kills the child when it still runs.
    ~ChildProcess();

    bool started() const { return pid_ > 0; }
    // The next line of its output, or nothing at end of output or time-out.
    std::optional<std::string> read_line(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Everything it writes until it closes its output.
    std::string read_all(std::chrono::milliseconds timeout = std::chrono::seconds(20));
    void write_line(const std::string& line);
    void close_input();
    void kill_now();
    // Asks it to end (SIGTERM), as a desktop session does at log-out.
    void terminate();
    // Whether it has not ended yet; once ended, wait() gives its status.
    bool running();
    // Exit status as a shell shows it: the exit code, or 128 + signal.
    int wait();

private:
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    std::string pending_;
    std::optional<int> status_;
};
