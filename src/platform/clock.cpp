/*
 * Thin wrappers over the system clocks: a steady clock in microseconds for measuring intervals, a
 * sleep that does nothing for zero or negative durations, and a local wall-clock time stamp with a
 * microsecond fraction.
 */
#include "platform/clock.h"

#include <time.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace platform {

int64_t monotonic_microseconds() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

void sleep_microseconds(int64_t microseconds) {
    if (microseconds > 0) std::this_thread::sleep_for(std::chrono::microseconds(microseconds));
}

std::string local_timestamp() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    char seconds[32];
    // If strftime fails, the seconds part is empty and the stamp holds only the fraction, such as
    // ".000123".
    if (strftime(seconds, sizeof seconds, "%Y-%m-%d %H:%M:%S", &local) == 0) seconds[0] = '\0';
    char stamp[48];
    // tv_nsec stays below one billion, so dividing by 1000 leaves at most six digits: 123456789 ns
    // prints as ".123456".
    std::snprintf(stamp, sizeof stamp, "%s.%06ld", seconds, static_cast<long>(now.tv_nsec / 1000));
    return stamp;
}

} // namespace platform
