#pragma once
// A bound on a step that could hang: when it has not ended long after it
// should, the stacks of every thread of the process are printed (through
// gdb) and the process aborts, so a deadlock fails with its evidence instead
// of running into the time limit of the run.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

class Watchdog {
public:
    explicit Watchdog(std::string what, std::chrono::seconds limit = std::chrono::seconds(120));
    // Disarms it.
    ~Watchdog();
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    [[noreturn]] void bite() const;

    std::string what_;
    std::mutex mutex_;
    std::condition_variable ended_;
    bool done_ = false;
    std::thread thread_;
};
