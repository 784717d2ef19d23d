#include "platform/process.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace platform {

namespace {

// Owns a descriptor.
class Descriptor {
public:
    Descriptor() = default;
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int* address() { return &fd_; }
    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

// Reports errno through the pipe and ends the child; async-signal-safe.
[[noreturn]] void report_and_exit(int report) {
    const int error = errno;
    ssize_t ignored = ::write(report, &error, sizeof error);
    (void)ignored;
    ::_exit(127);
}

// The program's process: only its standard descriptors and the report pipe,
// which closes when execve succeeds. Async-signal-safe calls only.
[[noreturn]] void exec_program(const char* program, char* const* argv, char* const* environment, int report) {
    if (report > 3) ::close_range(3, static_cast<unsigned>(report) - 1, 0);
    ::close_range(static_cast<unsigned>(report) + 1, ~0U, 0);
    ::execve(program, argv, environment);
    report_and_exit(report);
}

} // namespace

bool spawn_detached(const std::string& program, const std::vector<std::string>& arguments) {
    // Everything the children use is ready before the first fork: after it,
    // a multi-threaded caller's child may call async-signal-safe functions only.
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    char* const* environment = environ;

    // [0] the caller reads an exec failure's errno; [1] the children write it.
    Descriptor report_read, report_write;
    {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) return false;
        *report_read.address() = ends[0];
        *report_write.address() = ends[1];
    }

    // An intermediate child starts the program and ends at once: the program
    // is adopted by init, no thread of ours waits for it, and the caller may
    // unload this code while the program runs.
    const pid_t intermediate = ::fork();
    if (intermediate < 0) return false;
    if (intermediate == 0) {
        const pid_t child = ::fork();
        if (child < 0) report_and_exit(report_write.get());
        if (child == 0) exec_program(argv[0], argv.data(), environment, report_write.get());
        ::_exit(0);
    }
    report_write.reset();

    int status = 0;
    while (::waitpid(intermediate, &status, 0) < 0 && errno == EINTR) {
    }
    // End of file: execve succeeded (or the intermediate failed before forking and said so).
    int child_error = 0;
    ssize_t got;
    while ((got = ::read(report_read.get(), &child_error, sizeof child_error)) < 0 && errno == EINTR) {
    }
    return got == 0;
}

} // namespace platform
