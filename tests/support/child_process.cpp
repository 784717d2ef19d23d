/*
 * Runs a second program with its standard input and output on pipes and reads that output line by
 * line under deadlines. The constructor spawns the child and keeps the parent's pipe ends.
 * read_line keeps partial reads in pending_, and read_all drains lines until output ends. running
 * and wait reap the child once and cache its status in status_, so later kills and waits leave an
 * already reaped process id alone.
 */
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace {

// A normal exit gives its code; death by SIGKILL, signal 9, gives 137.
int shell_status(int raw) { return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw); }

} // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments) {
    int to_child[2], from_child[2];
    // Close-on-exec keeps every pipe end out of the child except the two that dup2 places on
    // descriptors 0 and 1, which lose the flag.
    if (pipe2(to_child, O_CLOEXEC) != 0) return;
    if (pipe2(from_child, O_CLOEXEC) != 0) {
        close(to_child[0]);
        close(to_child[1]);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
    posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    // On failure pid_ becomes -1 and started() is false; the parent's ends are still kept and
    // closed by the destructor.
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops the child's ends so that reading sees end of output once the child closes
    // its standard output.
    close(to_child[0]);
    close(from_child[1]);
    input_ = to_child[1];
    output_ = from_child[0];
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0 && !status_) {
        kill(pid_, SIGKILL);
        wait();
    }
    if (input_ >= 0) close(input_);
    if (output_ >= 0) close(output_);
}

std::optional<std::string> ChildProcess::read_line(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (const auto end = pending_.find('\n'); end != std::string::npos) {
            std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || output_ < 0) return std::nullopt;
        pollfd ready{output_, POLLIN, 0};
        // Time-out, interruption or poll error loops back; the time left is recomputed from the
        // fixed deadline.
        if (poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
        char buffer[4096];
        const ssize_t count = read(output_, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return std::nullopt;
        pending_.append(buffer, static_cast<size_t>(count));
    }
}

std::string ChildProcess::read_all(std::chrono::milliseconds timeout) {
    std::string text;
    while (auto line = read_line(timeout)) text += *line + "\n";
    // Text after the last newline, left when output ends, is kept as well.
    text += pending_;
    pending_.clear();
    return text;
}

void ChildProcess::write_line(const std::string& line) {
    const std::string text = line + "\n";
    if (input_ >= 0) (void)!::write(input_, text.data(), text.size());
}

void ChildProcess::close_input() {
    if (input_ >= 0) close(input_);
    input_ = -1;
}

void ChildProcess::kill_now() {
    if (pid_ > 0 && !status_) kill(pid_, SIGKILL);
}

void ChildProcess::terminate() {
    if (pid_ > 0 && !status_) kill(pid_, SIGTERM);
}

bool ChildProcess::running() {
    if (pid_ <= 0 || status_) return false;
    int raw = 0;
    pid_t ended;
    while ((ended = waitpid(pid_, &raw, WNOHANG)) < 0 && errno == EINTR) {
    }
    if (ended == 0) return true;
    status_ = ended < 0 ? -1 : shell_status(raw);
    return false;
}

int ChildProcess::wait() {
    if (status_) return *status_;
    if (pid_ <= 0) return -1;
    int raw = 0;
    while (waitpid(pid_, &raw, 0) < 0 && errno == EINTR) {
    }
    status_ = shell_status(raw);
    return *status_;
}
