#pragma once
// The time source and the sleep of the stale-input purge, replaceable so that
// a test can run the purge on a clock of its own.
#include <chrono>

class PurgeClock {
public:
    virtual ~PurgeClock() = default;
    virtual std::chrono::steady_clock::time_point now();
    virtual void sleep_for(std::chrono::microseconds duration);
};

// The real clock and sleep; shared by every provider.
PurgeClock& steady_purge_clock();
