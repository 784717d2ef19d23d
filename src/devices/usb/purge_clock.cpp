/*
 * The real time source and sleep of the stale-input purge, plus one process-wide instance that
 * every provider shares.
 */
#include "devices/usb/purge_clock.h"

#include <thread>

std::chrono::steady_clock::time_point PurgeClock::now() { return std::chrono::steady_clock::now(); }

void PurgeClock::sleep_for(std::chrono::microseconds duration) { std::this_thread::sleep_for(duration); }

PurgeClock& steady_purge_clock() {
    // A function-local static is built once, on the first call, so every caller gets the same
    // clock.
    static PurgeClock clock;
    return clock;
}
