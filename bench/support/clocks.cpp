/*
 * Reads POSIX clocks through clock_gettime: the monotonic clock as integer nanoseconds, and
 * process and thread CPU time as seconds in doubles.
 */
#include "clocks.h"

#include <time.h>

namespace {
timespec read_clock(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return now;
}
} // namespace

int64_t monotonic_ns() {
    const timespec t = read_clock(CLOCK_MONOTONIC);
    return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

double process_cpu_seconds() {
    const timespec now = read_clock(CLOCK_PROCESS_CPUTIME_ID);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

double thread_cpu_seconds() {
    const timespec now = read_clock(CLOCK_THREAD_CPUTIME_ID);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}
