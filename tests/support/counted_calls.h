#pragma once
// Exported calls run together a counted number of times: each on a thread of
// its own, or from a device's data-request callback. Bounded by counts, never
// by time (a hang is a watchdog's). Free of the library's symbols, so that an
// application that loads the library with dlopen runs its tables too.
#include <atomic>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "zorek_lyn36.h"

struct ParallelCall {
    std::string name;
    std::function<int()> call;
    std::set<int> accepted = {0}; // codes the call may return
};

// Calls that a device's data-request callback makes, each once per callback
// in table order, until each ran rounds times; later callbacks return at once.
class CallbackCalls {
public:
    CallbackCalls(std::string device, std::vector<ParallelCall> calls, long rounds);
    CallbackCalls(const CallbackCalls&) = delete;
    CallbackCalls& operator=(const CallbackCalls&) = delete;

    // The data request's callback; its user pointer is this table.
    static void callback(zk_u32 id, void* user, zk_u32* samples, zk_u32 frames);
    // Whether every call ran its rounds.
    bool done() const { return done_.load(); }
    // "device: name: code", once per name and code.
    std::vector<std::string> failures() const;

private:
    std::string device_;
    std::vector<ParallelCall> calls_;
    long rounds_;
    long made_ = 0; // on the callback's thread only
    std::atomic<bool> done_{false};
    mutable std::mutex mutex_;
    std::set<std::string> reported_;
    std::vector<std::string> failures_;
};

// Runs every call rounds times, each on a thread of its own, all at once, and
// on until every table of callbacks is done. The failures, "name: code" once
// per name and code, the callbacks' after the threads'.
std::vector<std::string> run_counted(const std::vector<ParallelCall>& calls, long rounds,
                                     const std::vector<const CallbackCalls*>& callbacks = {});
