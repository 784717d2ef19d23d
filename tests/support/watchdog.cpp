/*
 * Bounds a step with a thread started in the constructor. The thread waits until the destructor
 * sets done_, or once the limit passes it calls bite, which prints every thread's stack through
 * gdb and aborts.
 */
#include "support/watchdog.h"

#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

Watchdog::Watchdog(std::string what, std::chrono::seconds limit) : what_(std::move(what)) {
    thread_ = std::thread([this, limit] {
        std::unique_lock lock(mutex_);
        // The predicate is checked before the wait begins, so a destructor that ran first is not
        // missed.
        if (!ended_.wait_for(lock, limit, [this] { return done_; })) bite();
    });
}

Watchdog::~Watchdog() {
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex so the change cannot fall between the waiter's check and its sleep.
        done_ = true;
    }
    ended_.notify_all();
    thread_.join();
}

void Watchdog::bite() const {
    std::fprintf(stderr, "watchdog: %s has not ended; the stacks of every thread:\n", what_.c_str());
    std::fflush(stderr);
    // The debugger is a child of this process: allow it to attach.
    prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
    const std::string command = "gdb -batch -nx -p " + std::to_string(getpid()) +
                                " -ex 'thread apply all bt' 1>&2 2>/dev/null </dev/null || "
                                "echo 'watchdog: gdb is not available' 1>&2";
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "watchdog: no stacks\n");
    std::abort();
}
