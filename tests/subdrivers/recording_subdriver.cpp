// A stand-in sub-driver for tests: every export appends its call to the record
// and returns the code set for it. Variants hide some exports through their
// version scripts.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "api/zorek_lyn36_slave.h"
#include "recording.h"

namespace {

Recording& recording() {
    static Recording instance;
    return instance;
}

// What a successful call hands back: only Zk_Init_Driver (a handle pointer
// and a name) gives something, the next handle from the base.
template <class... Arguments>
void hand_out(Recording&, const Arguments&...) {}
void hand_out(Recording& r, unsigned int* const& handle, const char* const&) {
    if (handle) *handle = static_cast<unsigned int>(r.handle_base + r.opened++);
}

template <class... Arguments>
int record(const char* name, const std::tuple<Arguments...>& arguments) {
    Recording& r = recording();
    int result = 0;
    std::function<void()> during;
    {
        std::lock_guard lock(r.mutex);
        r.calls.push_back(recorded_call(name, arguments));
        if (r.sequence) r.last_call = ++*r.sequence;
        auto found = r.results.find(name);
        result = found != r.results.end() ? found->second : 0;
        if (result == 0) std::apply([&](const auto&... argument) { hand_out(r, argument...); }, arguments);
        if (auto hook = r.during.find(name); hook != r.during.end()) during = hook->second;
    }
    if (during) std::thread(during).join();
    return result;
}

} // namespace

// Leaves a file in the directory ZK_RECORDING_MARKERS names, when it is set:
// a test that plants this library where it must never be loaded looks there.
__attribute__((constructor)) static void leave_a_marker() {
    const char* markers = std::getenv("ZK_RECORDING_MARKERS");
    if (!markers) return;
    // snprintf, not std::to_string: that would bring a unique symbol, which
    // keeps a library loaded for good, and the tests unload this one.
    char file[4096];
    std::snprintf(file, sizeof file, "%s/loaded.%d", markers, static_cast<int>(getpid()));
    if (FILE* marker = std::fopen(file, "w")) std::fclose(marker);
}

extern "C" ZK_API Recording* zk_recording() { return &recording(); }

extern "C" ZK_API void* library_slave(int handle_base) {
    Recording& r = recording();
    std::lock_guard lock(r.mutex);
    r.handle_base = handle_base;
    return r.null_context ? nullptr : &r;
}

#define ZK_RECORD(name, parameters, arguments) \
    extern "C" ZK_API int name parameters { return record(#name, std::make_tuple arguments); }
ZK_SLAVE_ENTRY_POINTS(ZK_RECORD)
