// An application that loads the driver library with dlopen from a directory
// where copies serve some families, opens a device of every family, streams
// each with a data request whose callback calls back into the library, and
// then unloads the library while all stream, or leaves main.
//   unload_host <library directory> <working directory> <mode> <device>...
// A device is "<alias>:<channel>[+<channel>...]:<frequency>". Mode "<n>"
// (a number): n rounds of load, open, stream, dlclose; after each, the
// driver library and every copy must be gone from the process: prints
// "ok round <k>". Mode "return": one load, open and stream, then prints "ok
// leaving" and returns from main with everything streaming. A failing step
// prints "fail <step>: <what>" and exits 1.
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "support/watchdog.h"
#include "zorek_lyn36.h"

namespace {

using namespace std::chrono_literals;

[[noreturn]] void fail(const std::string& step, const std::string& what) {
    std::printf("fail %s: %s\n", step.c_str(), what.c_str());
    std::fflush(stdout);
    std::_Exit(1);
}

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

template <class Function>
Function* entry(void* module, const char* name) {
    void* address = dlsym(module, name);
    if (!address) fail("dlsym", name);
    return reinterpret_cast<Function*>(address);
}
#define ZK_ENTRY(module, name) entry<decltype(::name)>(module, #name)

// One device's stream. The callback calls the exports of the load that
// started it: after that load's dlclose they would be gone.
struct Stream {
    std::string alias;
    std::vector<zk_u32> channels;
    double frequency = 0;
    unsigned int handle = 0;
    decltype(&::Zk_Get_Buffer_Status) buffer_status = nullptr;
    decltype(&::Zk_Get_ErrorMessage) error_message = nullptr;
    std::atomic<int> callbacks{0};
};

// Not copied: the callbacks hold their addresses. Static, so that leaving
// main leaves them to the library's detach, which comes first.
std::deque<Stream> streams;

// Asks how the run goes and what its answer means, as a reader would.
void call_in(zk_u32 id, void* user, zk_u32*, zk_u32) {
    Stream& stream = *static_cast<Stream*>(user);
    int count = 0;
    const int code = stream.buffer_status(id, &count);
    char function[ZK_TEXT_SIZE] = {}, message[ZK_TEXT_SIZE] = {};
    stream.error_message(static_cast<unsigned int>(code), function, message);
    stream.callbacks.fetch_add(1);
}

void parse_device(const std::string& text, Stream& stream) {
    const size_t first = text.find(':');
    const size_t last = text.rfind(':');
    if (first == std::string::npos || first == last) fail("arguments", text);
    stream.alias = text.substr(0, first);
    const std::string channels = text.substr(first + 1, last - first - 1);
    for (size_t at = 0; at <= channels.size();) {
        const size_t end = std::min(channels.find('+', at), channels.size());
        stream.channels.push_back(static_cast<zk_u32>(std::stoul(channels.substr(at, end - at))));
        at = end + 1;
    }
    stream.frequency = std::stod(text.substr(last + 1));
}

void expect_code(int result, int wanted, const std::string& step) {
    if (result != wanted) fail(step, "result " + std::to_string(result) + ", expected " + std::to_string(wanted));
}

// Loads the library, opens and starts every device with a data request of
// blocks of one frame, and waits until each callback has called in a few
// times, or its run has ended on its own (it may fail under load: the
// unload is what is tested, not the stream). Returns the module.
void* load_and_stream(const std::string& library) {
    void* module = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) fail("dlopen", dlerror());
    auto init = ZK_ENTRY(module, Zk_Init_Driver);
    auto configure = ZK_ENTRY(module, Zk_Config_Acquisition);
    auto timing = ZK_ENTRY(module, Zk_Config_Timing_Acquisition);
    auto start = ZK_ENTRY(module, Zk_Start_Acquisition);
    auto request = ZK_ENTRY(module, Zk_Start_Buffer_Data_Request);
    for (Stream& stream : streams) {
        stream.buffer_status = ZK_ENTRY(module, Zk_Get_Buffer_Status);
        stream.error_message = ZK_ENTRY(module, Zk_Get_ErrorMessage);
        stream.callbacks = 0;
        const std::string& alias = stream.alias;
        expect_code(init(&stream.handle, alias.c_str()), 0, alias + " open");
        const int count = static_cast<int>(stream.channels.size());
        for (int i = 0; i < count; ++i)
            expect_code(configure(stream.handle, stream.channels[size_t(i)], 0, unsigned(i), count), 0,
                        alias + " channels");
        double frequency = stream.frequency, period = 0;
        expect_code(timing(stream.handle, &frequency, &period), 0, alias + " timing");
        expect_code(start(stream.handle, 2), 0, alias + " start");
        expect_code(request(stream.handle, call_in, -1, count, &stream), 0, alias + " data request");
    }
    for (Stream& stream : streams) {
        int count = 0;
        while (stream.callbacks.load() < 3 && stream.buffer_status(stream.handle, &count) == 0)
            std::this_thread::sleep_for(1ms);
    }
    return module;
}

// Whether the file at path is still loaded in the process.
bool still_loaded(const std::string& path) {
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (module) dlclose(module);
    return module != nullptr;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 5) return 2;
    const std::string directory = argv[1];
    const std::string mode = argv[3];
    if (chdir(argv[2]) != 0) fail("chdir", argv[2]);
    for (int i = 4; i < argc; ++i) parse_device(argv[i], streams.emplace_back());
    const std::string library = directory + "/libzorek_lyn36.so";

    if (mode == "return") {
        Watchdog watchdog("the start of every stream");
        load_and_stream(library);
        say("ok leaving");
        return 0;
    }
    const int rounds = std::atoi(mode.c_str());
    for (int round = 1; round <= rounds; ++round) {
        Watchdog watchdog("round " + std::to_string(round));
        void* module = load_and_stream(library);
        if (dlclose(module) != 0) fail("dlclose", dlerror());
        for (const char* file : {"libzorek_lyn36.so", "libzorek_lyn36_WENO-82.so", "libzorek_lyn36_MRH-4.so"})
            if (still_loaded(directory + "/" + file)) fail("unloaded", std::string(file) + " is still loaded");
        say("ok round " + std::to_string(round));
    }
    return 0;
}
