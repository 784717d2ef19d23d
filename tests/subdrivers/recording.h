#pragma once
// What the recording sub-driver keeps, shared by the library and the tests
// that read it through its zk_recording export.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

struct Recording {
    std::mutex mutex;
    // One line per call: "name(argument,argument,...)".
    std::vector<std::string> calls;
    // The code each function returns; 0 for a function not listed.
    std::map<std::string, int> results;
    // The base library_slave was given; -1 before.
    int handle_base = -1;
    // library_slave answers null (as a copy whose attach failed).
    bool null_context = false;
    // Handles Zk_Init_Driver has handed out, counted from the base.
    int opened = 0;
    // A counter the test shares between recordings: each call takes the next
    // number, kept in last_call, so that calls into several copies can be ordered.
    std::atomic<int>* sequence = nullptr;
    int last_call = 0;
    // What happens on another thread while a call is inside the copy: run
    // after the call is recorded, before it returns, without the mutex.
    std::map<std::string, std::function<void()>> during;

    std::vector<std::string> take() {
        std::lock_guard lock(mutex);
        return std::exchange(calls, {});
    }
};

// The call's line: integers in decimal, doubles as their bits, pointers as
// addresses.
template <class T>
std::string recorded_argument(T value) {
    char text[40];
    if constexpr (std::is_pointer_v<T>) {
        std::snprintf(text, sizeof text, "%p", reinterpret_cast<const void*>(value));
    } else if constexpr (std::is_floating_point_v<T>) {
        uint64_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        std::snprintf(text, sizeof text, "d%016llx", static_cast<unsigned long long>(bits));
    } else if constexpr (std::is_signed_v<T>) {
        std::snprintf(text, sizeof text, "%lld", static_cast<long long>(value));
    } else {
        std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(value));
    }
    return text;
}

template <class... Arguments>
std::string recorded_call(const char* name, const std::tuple<Arguments...>& arguments) {
    std::string line = std::string(name) + "(";
    std::apply(
        [&](const auto&... argument) {
            bool first = true;
            ((line += (first ? "" : ",") + recorded_argument(argument), first = false), ...);
        },
        arguments);
    return line + ")";
}

using RecordingAccess = Recording* (*)();
