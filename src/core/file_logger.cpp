/*
 * Appends time-stamped lines to a log file that is opened lazily under a mutex. Each successful
 * open is marked with a start line and the destructor adds a stop line; main_log hands out one
 * process-wide instance.
 */
#include "core/file_logger.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>

#include "core/utilities.h"
#include "platform/clock.h"

FileLogger::~FileLogger() {
    if (fd_ >= 0) {
        write_line("--- stop ---\n");
        ::close(fd_);
    }
}

bool FileLogger::ensure_open() {
    std::lock_guard lock(open_mutex_);
    if (fd_ >= 0) return true;
    // O_APPEND puts every write at the current end of the file even when other processes append
    // too; O_CLOEXEC keeps the descriptor out of child processes.
    const int fd = ::open(file_name_, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    fd_ = fd;
    write_line("--- start ---\n");
    return true;
}

void FileLogger::write_line(const std::string& line) {
    // One write per line: appends from other threads and processes never interleave inside it.
    while (::write(fd_, line.data(), line.size()) < 0 && errno == EINTR) {
    }
}

void FileLogger::log(const char* format, ...) {
    if (!ensure_open()) return;
    va_list arguments;
    va_start(arguments, format);
    std::string message = vprintf_to_string(format, arguments);
    va_end(arguments);
    write_line(platform::local_timestamp() + " " + message + "\n");
}

FileLogger& main_log() {
    static FileLogger log("ZOREK_LYN36.log");
    return log;
}
