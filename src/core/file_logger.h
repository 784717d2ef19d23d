#pragma once
// A time-stamped log file, opened on first use.
#include <mutex>
#include <string>

class FileLogger {
public:
    explicit FileLogger(const char* file_name) : file_name_(file_name) {}
    FileLogger(const FileLogger&) = delete;
    FileLogger& operator=(const FileLogger&) = delete;
    virtual ~FileLogger();

    // Appends "<local time with microseconds> <message>\n" in one write.
    // A file that cannot be opened loses the line; the next call tries again.
    void log(const char* format, ...) __attribute__((format(printf, 2, 3)));

private:
    bool ensure_open();
    void write_line(const std::string& line);

    const char* file_name_;
    std::mutex open_mutex_;
    int fd_ = -1;
};

// The process-wide log, "ZOREK_LYN36.log" in the current directory.
FileLogger& main_log();
