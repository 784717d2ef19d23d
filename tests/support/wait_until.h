#pragma once
// Waiting in a test for what another thread, process or the virtual hardware
// does: the condition is polled until it holds. The deadline lies far above
// any expected time, so that a busy machine never fails a test; reaching it
// means a hang and fails the test loudly.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

inline constexpr std::chrono::seconds wait_deadline{30};

// True once condition() holds; false, with a test failure naming what, when it
// still does not at the deadline.
template <class Condition>
bool wait_until(Condition&& condition, const char* what = "the awaited condition",
                std::chrono::milliseconds deadline = wait_deadline) {
    const auto until = std::chrono::steady_clock::now() + deadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) {
            ADD_FAILURE() << "waited " << deadline.count() << " ms in vain for " << what;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return true;
}
