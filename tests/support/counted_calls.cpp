/*
 * Runs a table of calls repeatedly, both from callbacks and from one thread per call, and records
 * each unaccepted result once. CallbackCalls makes every call once per callback until its round
 * count is reached, then sets done. run_counted keeps its threads calling for at least rounds
 * iterations and until every given table is done, then appends the tables' failures after its own.
 */
#include "support/counted_calls.h"

#include <thread>

CallbackCalls::CallbackCalls(std::string device, std::vector<ParallelCall> calls, long rounds)
    : device_(std::move(device)), calls_(std::move(calls)), rounds_(rounds) {}

void CallbackCalls::callback(zk_u32, void* user, zk_u32*, zk_u32) {
    CallbackCalls& table = *static_cast<CallbackCalls*>(user);
    // Callbacks after the counted rounds do nothing.
    if (table.made_ >= table.rounds_) return;
    for (const ParallelCall& call : table.calls_) {
        const int code = call.call();
        if (call.accepted.count(code)) continue;
        const std::string what = table.device_ + ": " + call.name + ": " + std::to_string(code);
        std::lock_guard lock(table.mutex_);
        // A failure is the device, call name and code, so a repeated code from the same call is
        // listed once.
        if (table.reported_.insert(what).second) table.failures_.push_back(what);
    }
    if (++table.made_ == table.rounds_) table.done_.store(true);
}

std::vector<std::string> CallbackCalls::failures() const {
    std::lock_guard lock(mutex_);
    return failures_;
}

std::vector<std::string> run_counted(const std::vector<ParallelCall>& calls, long rounds,
                                     const std::vector<const CallbackCalls*>& callbacks) {
    auto callbacks_done = [&] {
        for (const CallbackCalls* table : callbacks)
            if (!table->done()) return false;
        return true;
    };
    std::mutex mutex;
    std::set<std::string> reported;
    std::vector<std::string> failures;
    std::vector<std::thread> callers;
    for (const ParallelCall& call : calls) {
        callers.emplace_back([&, call] {
            // With rounds 10 and a table still short of its rounds, a thread keeps calling past
            // its tenth call until that table is done.
            for (long i = 0; i < rounds || !callbacks_done(); ++i) {
                const int code = call.call();
                if (call.accepted.count(code)) continue;
                const std::string what = call.name + ": " + std::to_string(code);
                std::lock_guard lock(mutex);
                if (reported.insert(what).second) failures.push_back(what);
            }
        });
    }
    for (std::thread& caller : callers) caller.join();
    // Without threads of its own the run still lasts until the callbacks are done.
    while (!callbacks_done()) std::this_thread::yield();
    for (const CallbackCalls* table : callbacks)
        for (const std::string& failure : table->failures()) failures.push_back(failure);
    return failures;
}
