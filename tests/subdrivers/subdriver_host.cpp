// An application of the driver library in the sub-driver test directory: it
// loads the master from there with dlopen, opens an MRV card (served by the
// master) and a WENO-82 module (served by the WENO-82 copy) and streams both.
//   subdriver_host <library directory> <working directory> <mode>
// Modes: "scenario" runs every check and prints "ok <step>" per step, or
// "fail <step>: <what>" and exits 1; it asks its parent on standard input to
// append a device to the configuration ("append", answered by any line).
// "return" starts both streams and returns from main; "dlclose" starts both
// streams, closes the master with dlclose and returns; "relative" loads the
// master by the (relative) directory before it changes to the working
// directory, and checks that MRH-4 and MRK-4 found no sub-driver;
// "callbacks" has the devices' callbacks act on their own and on each
// other's device (the card's in the master, the module's in the copy);
// "table" runs the calls the header allows together on the card, the module
// and a spare module (alias "spare", also the copy's), from threads and from
// the card's and the module's callbacks, and prints "ok acting" and "ok
// closing".
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <iostream>
#include <latch>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/counted_calls.h"
#include "support/watchdog.h"
#include "zorek_lyn36.h"

namespace {

using namespace std::chrono_literals;

[[noreturn]] void fail(const std::string& step, const std::string& what) {
    std::printf("fail %s: %s\n", step.c_str(), what.c_str());
    std::fflush(stdout);
    std::_Exit(1);
}

void ok(const char* step) {
    std::printf("ok %s\n", step);
    std::fflush(stdout);
}

// The exports of one loaded copy of the library.
struct Exports {
    explicit Exports(void* module) : module(module) {}
    template <class Function>
    Function* get(const char* name) const {
        void* address = dlsym(module, name);
        if (!address) fail("dlsym", name);
        return reinterpret_cast<Function*>(address);
    }
    void* module;
};
#define ZK_FN(exports, name) (exports).get<decltype(::name)>(#name)

// A stream that checks as it goes that its frames run on without a gap: a
// frame's check value (low bits of its first sample) is the previous one's + 1.
class StreamCheck {
public:
    explicit StreamCheck(zk_u32 mask) : mask_(mask) {}
    void take(const zk_u32* samples, size_t frames, size_t width) {
        std::lock_guard lock(mutex_);
        for (size_t f = 0; f < frames; ++f) {
            const zk_u32 value = samples[f * width] & mask_;
            if (frames_ > 0 && value != ((last_ + 1) & mask_) && problem_.empty())
                problem_ = "frame " + std::to_string(frames_) + " is " + std::to_string(value) + " after " +
                           std::to_string(last_);
            last_ = value;
            ++frames_;
        }
    }
    size_t frames() const {
        std::lock_guard lock(mutex_);
        return frames_;
    }
    std::string problem() const {
        std::lock_guard lock(mutex_);
        return problem_;
    }

private:
    mutable std::mutex mutex_;
    zk_u32 mask_;
    zk_u32 last_ = 0;
    size_t frames_ = 0;
    std::string problem_;
};

StreamCheck card_stream(0xFFFF);   // the MRV scan index
StreamCheck module_stream(0xFFF);  // the WENO-82 record number
std::atomic<unsigned int> module_handle{0};
std::atomic<int> wrong_callback_ids{0};

void module_frames(zk_u32 id, void*, zk_u32* samples, zk_u32 frames) {
    if (id != module_handle.load()) ++wrong_callback_ids;
    module_stream.take(samples, frames, 1);
}

// Drains the card's buffer until stopped.
class CardReader {
public:
    CardReader(const Exports& master, unsigned int handle) {
        auto get_data = ZK_FN(master, Zk_Get_Buffer_Data);
        thread_ = std::thread([this, get_data, handle] {
            std::vector<zk_u32> block(65536);
            while (!stop_.load()) {
                int received = 0;
                const int result = get_data(handle, block.data(), zk_u32(block.size()), &received);
                if (result != 0) {
                    failure_ = result;
                    return;
                }
                card_stream.take(block.data(), size_t(received), 1);
                std::this_thread::sleep_for(2ms);
            }
        });
    }
    ~CardReader() { stop(); }
    void stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    int failure() const { return failure_.load(); }

private:
    std::atomic<bool> stop_{false};
    std::atomic<int> failure_{0};
    std::thread thread_;
};

void expect(bool condition, const char* step, const std::string& what) {
    if (!condition) fail(step, what);
}

void expect_code(int result, int wanted, const char* step) {
    if (result != wanted) fail(step, "result " + std::to_string(result) + ", expected " + std::to_string(wanted));
}

// Waits until a stream has taken frames more frames.
void wait_for_frames(const StreamCheck& stream, size_t frames, const char* step) {
    const size_t target = stream.frames() + frames;
    for (auto bound = std::chrono::steady_clock::now() + 20s; stream.frames() < target;) { // a bound for a hang only
        if (std::chrono::steady_clock::now() > bound) fail(step, "the stream stalled");
        std::this_thread::sleep_for(5ms);
    }
}

std::string log_text() {
    std::ifstream log("ZOREK_LYN36.log");
    return {std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>()};
}

struct Message {
    std::string function, text;
};
Message decode(const Exports& library, unsigned int code) {
    char function[ZK_TEXT_SIZE] = {}, text[ZK_TEXT_SIZE] = {};
    ZK_FN(library, Zk_Get_ErrorMessage)(code, function, text);
    return {function, text};
}

// Starts the card: one input at 2 kHz.
void start_card(const Exports& master, unsigned int card) {
    double frequency = 2000, period = 0;
    expect_code(ZK_FN(master, Zk_Config_Acquisition)(card, 0, 0, 0, 1), 0, "card channels");
    expect_code(ZK_FN(master, Zk_Config_Timing_Acquisition)(card, &frequency, &period), 0, "card timing");
    expect_code(ZK_FN(master, Zk_Start_Acquisition)(card, 2), 0, "card start");
}

// Starts the module: one input at 1 kHz, with a data request whose id is its handle.
void start_module(const Exports& master, unsigned int module) {
    double frequency = 1000, period = 0;
    expect_code(ZK_FN(master, Zk_Config_Acquisition)(module, 0, 0, 0, 1), 0, "module channels");
    expect_code(ZK_FN(master, Zk_Config_Timing_Acquisition)(module, &frequency, &period), 0, "module timing");
    expect_code(ZK_FN(master, Zk_Start_Acquisition)(module, 2), 0, "module start");
    module_handle = module;
    expect_code(ZK_FN(master, Zk_Start_Buffer_Data_Request)(module, module_frames, -1, 10, nullptr), 0,
                "module data request");
}

// The 1-based position of the first WENO-82 type in the master's type list.
unsigned int first_weno82_type(const Exports& master) {
    char name[ZK_TEXT_SIZE] = {};
    for (unsigned int i = 0; ZK_FN(master, Zk_Get_DeviceType)(name, i) == 0; ++i)
        if (std::strncmp(name, "WENO-82", 7) == 0) return i + 1;
    fail("types", "no WENO-82 type");
}

void scenario(const Exports& master, const std::string& directory, unsigned int module) {
    void* copy_module = dlopen((directory + "/libzorek_lyn36_WENO-82.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
    expect(copy_module != nullptr, "copy loaded", "the WENO-82 copy is not loaded");
    const Exports copy(copy_module);

    // One pair of lines per family tried, each family once.
    const std::string log = log_text();
    for (const char* family : {"MRV-4", "MRH-4", "MRK-4", "WENO-82"}) {
        const std::string line = std::string("loading subdrv ") + family + "\n";
        expect(log.find(line) != std::string::npos && log.find(line) == log.rfind(line), "log", line);
    }
    const size_t weno = log.find("loading subdrv WENO-82\n");
    const size_t weno_status = log.find("status: ", weno);
    expect(log.compare(weno_status, 11, "status: ok\n") == 0, "log", "WENO-82 not ok");
    const size_t mrv = log.find("loading subdrv MRV-4\n");
    expect(log.find("subdrv MRV-4: the master itself\n", mrv) < log.find("status: ", mrv), "log", "MRV-4 reason");
    expect(log.compare(log.find("status: ", mrv), 19, "status: not loaded\n") == 0, "log", "MRV-4 status");
    for (const char* family : {"MRH-4", "MRK-4"}) {
        const size_t at = log.find(std::string("loading subdrv ") + family + "\n");
        expect(log.compare(log.find("status: ", at), 19, "status: not loaded\n") == 0, "log", family);
    }
    ok("log");

    wait_for_frames(card_stream, 2000, "streams");
    wait_for_frames(module_stream, 1000, "streams");
    unsigned int count = 0;
    double state = 0;
    char text[ZK_TEXT_SIZE] = {};
    int type = 0;
    for (int round = 0; round < 20; ++round) {
        expect_code(ZK_FN(master, Zk_Get_Number_Of_Devices)(&count), 0, "master lists");
        expect(count == 2, "master lists", std::to_string(count) + " aliases");
        expect_code(ZK_FN(master, Zk_Get_Info_DeviceName)("module", 2, &state, text, &type), 0, "module state");
        expect(state == 2.0, "module state", std::to_string(state));
        std::this_thread::sleep_for(20ms);
    }
    ok("streams");

    // A device appended to the stored configuration: the master's next reload
    // lists it, the copy has not read it.
    std::printf("append\n");
    std::fflush(stdout);
    std::string answer;
    std::getline(std::cin, answer);
    expect_code(ZK_FN(master, Zk_Get_Number_Of_Devices)(&count), 0, "configuration reads");
    expect(count == 3, "configuration reads", std::to_string(count) + " aliases in the master");
    char name[100] = {};
    expect_code(ZK_FN(master, Zk_Get_DeviceName)(name, 2), 0, "configuration reads");
    expect(std::strcmp(name, "appended") == 0, "configuration reads", name);
    expect_code(ZK_FN(copy, Zk_Get_DeviceName)(name, 2), 13005, "configuration reads");
    wait_for_frames(card_stream, 200, "configuration reads");
    wait_for_frames(module_stream, 100, "configuration reads");
    ok("configuration reads");

    // Each instance keeps its own last error.
    int a = 0, b = 0;
    expect_code(ZK_FN(master, Zk_Driver_Version)(&a, &b, 7), 8005, "last errors");
    const Message master_8005 = decode(master, 8005);
    expect_code(ZK_FN(master, Zk_Stop_Buffer_Data_Request)(module), 0, "last errors");
    expect_code(ZK_FN(master, Zk_Stop_Acquisition)(module), 0, "last errors");
    void* sim = dlopen((directory + "/libzorek_sim.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
    expect(sim != nullptr, "last errors", "the virtual hardware is not loaded");
    auto sim_set = reinterpret_cast<int (*)(const char*, const char*, double)>(dlsym(sim, "zk_sim_set"));
    expect(sim_set && sim_set("W1", "reject_next_config", 1) == 0, "last errors", "reject_next_config");
    // A stop clears the channel list and the rate.
    double frequency = 1000, period = 0;
    expect_code(ZK_FN(master, Zk_Config_Acquisition)(module, 0, 0, 0, 1), 0, "last errors");
    expect_code(ZK_FN(master, Zk_Config_Timing_Acquisition)(module, &frequency, &period), 0, "last errors");
    expect_code(ZK_FN(master, Zk_Start_Acquisition)(module, 2), 34900, "last errors");
    const Message in_copy = decode(copy, 34900);
    const Message in_master = decode(master, 34900);
    expect(in_copy.text == "invalid_cfg_data", "last errors", "the copy decodes " + in_copy.text);
    expect(in_master.text != in_copy.text && !in_master.text.empty(), "last errors", "the master decodes " + in_master.text);
    const Message master_8005_again = decode(master, 8005);
    expect(master_8005_again.text == master_8005.text, "last errors", master_8005_again.text);
    ok("last errors");

    // Each instance has its own catalog: 350 through the master reaches the
    // copy, 350 set in the copy stays there.
    expect_code(ZK_FN(master, Zk_Set_Parameters)(0, 350, 1, "", 1, 0), 0, "catalogs");
    const std::string english = decode(master, 15002).text;
    expect(english == "wrong device handle", "catalogs", "the master decodes " + english);
    expect(decode(copy, 15002).text == english, "catalogs", "the copy decodes " + decode(copy, 15002).text);
    expect_code(ZK_FN(copy, Zk_Set_Parameters)(0, 350, 0, "", 1, 0), 0, "catalogs");
    expect(decode(copy, 15002).text != english, "catalogs", "the copy still decodes English");
    expect(decode(master, 15002).text == english, "catalogs", "the master decodes " + decode(master, 15002).text);
    ok("catalogs");

    expect_code(ZK_FN(master, Zk_Close_Driver)(module), 0, "close");
    expect_code(ZK_FN(master, Zk_Close_Driver)(module), 1002, "close");
    wait_for_frames(card_stream, 500, "close");
    ok("close");
    dlclose(sim);
    dlclose(copy_module);
}

// A data request whose first callback waits until the other side's first
// callback arrived too, then closes a device and keeps the result.
struct Side {
    const Exports* master = nullptr;
    unsigned int handle = 0;
    unsigned int target = 0;
    std::latch* both = nullptr;
    std::atomic<bool> acting{false};
    std::promise<int> result;
};

void acting_callback(zk_u32, void* user, zk_u32*, zk_u32) {
    Side& side = *static_cast<Side*>(user);
    if (side.acting.exchange(true)) return;
    if (side.both) side.both->arrive_and_wait();
    side.result.set_value(ZK_FN(*side.master, Zk_Close_Driver)(side.target));
}

// Bounded by the callbacks: a hang is the parent's to report.
void callbacks(const Exports& master, unsigned int card, unsigned int module) {
    auto request = ZK_FN(master, Zk_Start_Buffer_Data_Request);
    // The module closes itself from its callback: refused in the copy, and
    // the master keeps forwarding its handle.
    Side own;
    own.master = &master;
    own.handle = own.target = module;
    expect_code(request(module, acting_callback, -1, 10, &own), 0, "own close");
    expect_code(own.result.get_future().get(), 1100, "own close");
    int count = 0;
    expect_code(ZK_FN(master, Zk_Get_Buffer_Status)(module, &count), 0, "own close");
    ok("own close");

    // Each closes the other at once: exactly one is refused.
    std::latch both(2);
    Side sides[2];
    sides[0].handle = sides[1].target = card;
    sides[1].handle = sides[0].target = module;
    for (Side& side : sides) {
        side.master = &master;
        side.both = &both;
    }
    for (Side& side : sides) expect_code(request(side.handle, acting_callback, -1, 10, &side), 0, "cross close");
    const int results[2] = {sides[0].result.get_future().get(), sides[1].result.get_future().get()};
    expect((results[0] == 0 && results[1] == 1100) || (results[0] == 1100 && results[1] == 0), "cross close",
           std::to_string(results[0]) + " and " + std::to_string(results[1]));
    // The closed device is gone, the other still open.
    const bool card_closed = results[1] == 0;
    expect_code(ZK_FN(master, Zk_Close_Driver)(card), card_closed ? 1050 : 0, "cross close");
    expect_code(ZK_FN(master, Zk_Close_Driver)(module), card_closed ? 0 : 1002, "cross close");
    ok("cross close");
}

// A failing call's code: its call number times 1000 plus the error.
constexpr int code_of(int call, int error) { return call * 1000 + error; }
namespace call {
constexpr int close = 1, buffer_data = 9, buffer_status = 10, state = 17, single = 21, open = 23, set = 33,
              start = 34, stop = 37, stop_request = 38, get = 46;
}
constexpr int running = 100, idle = 101, wrong_handle = 2, not_open = 50;

void expect_no_failures(const std::vector<std::string>& failures, const char* step) {
    std::string all;
    for (const std::string& failure : failures) all += (all.empty() ? "" : "; ") + failure;
    expect(failures.empty(), step, all);
}

// Every count-th time the call, else nothing (0).
std::function<int()> every(int count, std::function<int()> call) {
    return [count, call = std::move(call), calls = 0]() mutable { return ++calls % count == 0 ? call() : 0; };
}

// The calls of one device that the table uses, through the master.
struct Device {
    const Exports& master;
    unsigned int handle;
    std::string alias;

    int status() const {
        int count = 0;
        return ZK_FN(master, Zk_Get_Buffer_Status)(handle, &count);
    }
    int read() const {
        zk_u32 samples[256];
        int received = 0;
        return ZK_FN(master, Zk_Get_Buffer_Data)(handle, samples, 256, &received);
    }
    int single() const {
        zk_u32 values[4] = {};
        return ZK_FN(master, Zk_Get_SingleAcquisition)(handle, values, 1);
    }
    int parameter(unsigned int id) const {
        double number = 0;
        int type = 0;
        return ZK_FN(master, Zk_Get_Parameters)(handle, id, &number, nullptr, &type);
    }
    // Its alias's state, which must be one of states.
    int state(std::set<double> states) const {
        double number = 0;
        int type = 0;
        const int result = ZK_FN(master, Zk_Get_Info_DeviceName)(alias.c_str(), 2, &number, nullptr, &type);
        return result == 0 && !states.count(number) ? -int(number) - 1 : result;
    }
    // One run: channel, rate, start in mode 2, a look at the buffer, stop.
    int run() const {
        double frequency = 1000, period = 0;
        if (int result = ZK_FN(master, Zk_Config_Acquisition)(handle, 0, 0, 0, 1)) return result;
        if (int result = ZK_FN(master, Zk_Config_Timing_Acquisition)(handle, &frequency, &period)) return result;
        if (int result = ZK_FN(master, Zk_Start_Acquisition)(handle, 2)) return result;
        const int looked = status();
        const int stopped = ZK_FN(master, Zk_Stop_Acquisition)(handle);
        return looked != 0 ? looked : stopped;
    }
    // Its data request stopped and started again with table, unless the
    // stop is refused (100: the device's callback waits for the caller's).
    int request_again(CallbackCalls& table) const {
        if (int result = ZK_FN(master, Zk_Stop_Buffer_Data_Request)(handle)) return result;
        return ZK_FN(master, Zk_Start_Buffer_Data_Request)(handle, CallbackCalls::callback, -1, 10, &table);
    }
    // Closed and opened again by its alias; the copy hands out the same handle.
    int close_and_open() const {
        const int closed = ZK_FN(master, Zk_Close_Driver)(handle);
        unsigned int again = 0;
        const int opened = ZK_FN(master, Zk_Init_Driver)(&again, alias.c_str());
        if (opened == 0 && again != handle) return -2;
        return opened != 0 ? opened : closed;
    }
};

// The calls the header allows together, bounded by counts: the card streams
// in the master, the module in the copy, each with a data request whose
// callback acts on the other's device and on the spare module, whose runs,
// closes and opens come from other threads and from a callback.
void table(const Exports& master, const std::string& directory, unsigned int card_handle, unsigned int module_handle) {
    const Device card{master, card_handle, "card"}, module{master, module_handle, "module"};
    unsigned int spare_handle = 0;
    expect_code(ZK_FN(master, Zk_Init_Driver)(&spare_handle, "spare"), 0, "acting");
    expect(spare_handle == module_handle + 1, "acting", "spare handle " + std::to_string(spare_handle));
    const Device spare{master, spare_handle, "spare"};
    // Fresh streams, each with a table of callbacks.
    expect_code(ZK_FN(master, Zk_Stop_Buffer_Data_Request)(module_handle), 0, "acting");
    expect_code(ZK_FN(master, Zk_Stop_Acquisition)(card_handle), 0, "acting");
    start_card(master, card_handle);
    const std::set<int> refused_stop = {0, code_of(call::stop_request, running)};
    std::vector<ParallelCall> on_the_copy = {
        {"module status", [&] { return module.status(); }},
        {"module parameter", [&] { return module.parameter(14); }},
        {"module single reading", [&] { return module.single(); }, {code_of(call::single, running)}},
        {"spare status", [&] { return spare.status(); }, {0, code_of(call::buffer_status, idle)}},
        {"spare reads", [&] { return spare.read(); }, {0, code_of(call::buffer_data, idle)}},
    };
    std::vector<ParallelCall> on_the_master = {
        {"card status", [&] { return card.status(); }},
        {"card parameter", [&] { return card.parameter(75); }},
        {"card single reading", [&] { return card.single(); }, {code_of(call::single, running)}},
        // Idle, a run's stop left it no list (103).
        {"spare single reading", [&] { return spare.single(); },
         {0, code_of(call::single, running), code_of(call::single, idle), code_of(call::single, 103)}},
    };
    // Each restarts the other's data request now and then: when both stop at
    // once, exactly one is refused.
    CallbackCalls* card_calls_address = nullptr;
    CallbackCalls* module_calls_address = nullptr;
    on_the_copy.push_back({"module's data request again",
                           every(16, [&] { return module.request_again(*module_calls_address); }), refused_stop});
    on_the_master.push_back({"card's data request again",
                             every(16, [&] { return card.request_again(*card_calls_address); }), refused_stop});
    CallbackCalls card_calls("card's callback", on_the_copy, 200);
    CallbackCalls module_calls("module's callback", on_the_master, 100);
    card_calls_address = &card_calls;
    module_calls_address = &module_calls;
    const std::vector<ParallelCall> threads = {
        {"spare runs", [&] { return spare.run(); }},
        {"spare parameter", [&, on = false]() mutable {
             on = !on;
             return ZK_FN(master, Zk_Set_Parameters)(spare_handle, 14, on ? 1 : 0, nullptr, 1, 0);
         }},
        {"card status", [&] { return card.status(); }},
        {"module single reading", [&] { return module.single(); }, {code_of(call::single, running)}},
        {"module parameter", [&] { return module.parameter(14); }},
        {"states", [&] {
             for (const Device* device : {&card, &module, &spare})
                 if (int result = device->state({2})) return result;
             return 0;
         }},
    };
    expect_code(ZK_FN(master, Zk_Start_Buffer_Data_Request)(card_handle, CallbackCalls::callback, -1, 10, &card_calls),
                0, "acting");
    expect_code(
        ZK_FN(master, Zk_Start_Buffer_Data_Request)(module_handle, CallbackCalls::callback, -1, 10, &module_calls), 0,
        "acting");
    expect_no_failures(run_counted(threads, 50, {&card_calls, &module_calls}), "acting");
    expect_code(ZK_FN(master, Zk_Stop_Buffer_Data_Request)(card_handle), 0, "acting");
    expect_code(ZK_FN(master, Zk_Stop_Buffer_Data_Request)(module_handle), 0, "acting");
    ok("acting");

    // Closes and opens of the spare from threads and from the card's
    // callback, while other threads use it: its handle answers as open
    // (idle) or as not open, never anything else.
    const std::set<int> status_codes = {code_of(call::buffer_status, idle), code_of(call::buffer_status, wrong_handle),
                                        code_of(call::buffer_status, not_open)};
    const std::set<int> close_codes = {0, code_of(call::close, wrong_handle), code_of(call::close, not_open)};
    CallbackCalls closing_calls("card's callback",
                                {{"spare closed and opened again", every(8, [&] { return spare.close_and_open(); }),
                                  close_codes}},
                                80);
    const std::vector<ParallelCall> closers = {
        {"spare closed and opened again", [&] { return spare.close_and_open(); }, close_codes},
        {"spare closed and opened again, second", [&] { return spare.close_and_open(); }, close_codes},
        {"spare status", [&] { return spare.status(); }, status_codes},
        {"spare parameter", [&] { return spare.parameter(14); },
         {0, code_of(call::get, wrong_handle), code_of(call::get, not_open)}},
        {"spare state", [&] { return spare.state({1, 2}); }},
    };
    expect_code(
        ZK_FN(master, Zk_Start_Buffer_Data_Request)(card_handle, CallbackCalls::callback, -1, 10, &closing_calls), 0,
        "closing");
    expect_no_failures(run_counted(closers, 20, {&closing_calls}), "closing");
    expect_code(ZK_FN(master, Zk_Stop_Buffer_Data_Request)(card_handle), 0, "closing");
    // The master forwards the spare's handle exactly while the copy has it open.
    void* copy_module = dlopen((directory + "/libzorek_lyn36_WENO-82.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
    expect(copy_module != nullptr, "closing", "the WENO-82 copy is not loaded");
    const Exports copy(copy_module);
    // Closed in the copy, its handle is the master's "wrong handle", or the
    // copy's "not open" where the close of an earlier open ran last.
    const int open_status = code_of(call::buffer_status, idle);
    const std::set<int> closed_status = {code_of(call::buffer_status, wrong_handle),
                                         code_of(call::buffer_status, not_open)};
    int count = 0;
    const int in_copy = ZK_FN(copy, Zk_Get_Buffer_Status)(spare_handle, &count);
    expect(in_copy == open_status || in_copy == code_of(call::buffer_status, not_open), "closing",
           "the copy answers " + std::to_string(in_copy));
    const int in_master = spare.status();
    if (in_copy == open_status) {
        expect_code(in_master, open_status, "closing");
        expect_code(ZK_FN(master, Zk_Close_Driver)(spare_handle), 0, "closing");
        expect_code(ZK_FN(copy, Zk_Get_Buffer_Status)(spare_handle, &count), code_of(call::buffer_status, not_open),
                    "closing");
    } else {
        expect(closed_status.count(in_master) == 1, "closing", "the master answers " + std::to_string(in_master));
    }
    expect(closed_status.count(spare.status()) == 1, "closing", "the master answers " + std::to_string(spare.status()));
    dlclose(copy_module);
    ok("closing");
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    const std::string directory = argv[1];
    const std::string mode = argv[3];
    if (mode != "relative" && chdir(argv[2]) != 0) fail("chdir", argv[2]);
    void* master_module = dlopen((directory + "/libzorek_lyn36.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!master_module) fail("dlopen", dlerror());
    if (mode == "relative" && chdir(argv[2]) != 0) fail("chdir", argv[2]);
    const Exports master(master_module);

    unsigned int card = 0xFFFF, module = 0xFFFF;
    expect_code(ZK_FN(master, Zk_Init_Driver)(&card, "card"), 0, "card");
    expect(card == 0, "card", "handle " + std::to_string(card));
    start_card(master, card);
    CardReader reader(master, card);
    wait_for_frames(card_stream, 200, "card");
    // The copy's reload and bus scan run while the card streams.
    const unsigned int k = first_weno82_type(master);
    expect_code(ZK_FN(master, Zk_Init_Driver)(&module, "module"), 0, "module");
    expect(module == k * 1000 + 1, "module", "handle " + std::to_string(module) + ", type " + std::to_string(k));
    start_module(master, module);
    ok("open");

    if (mode == "scenario") {
        scenario(master, directory, module);
        reader.stop();
        expect(reader.failure() == 0, "card stream", "failed with " + std::to_string(reader.failure()));
        expect(card_stream.problem().empty(), "card stream", card_stream.problem());
        expect(module_stream.problem().empty(), "module stream", module_stream.problem());
        expect(wrong_callback_ids == 0, "module stream", "a callback id is not the module's handle");
        expect_code(ZK_FN(master, Zk_Stop_Acquisition)(card), 0, "card stream");
        ok("streams whole");
        return 0;
    }
    wait_for_frames(card_stream, 200, "streams");
    wait_for_frames(module_stream, 100, "streams");
    reader.stop();
    if (mode == "callbacks") {
        Watchdog watchdog("the callbacks' closes");
        callbacks(master, card, module);
        return 0;
    }
    if (mode == "table") {
        Watchdog watchdog("the table of calls together", std::chrono::seconds(240));
        table(master, directory, card, module);
        return 0;
    }
    if (mode == "relative") {
        const std::string log = log_text();
        for (const char* family : {"MRH-4", "MRK-4"}) {
            const size_t at = log.find(std::string("loading subdrv ") + family + "\n");
            expect(at != std::string::npos, "relative", family);
            expect(log.find(std::string("subdrv ") + family + ": ") == std::string::npos, "relative", family);
            expect(log.compare(log.find("status: ", at), 19, "status: not loaded\n") == 0, "relative", family);
        }
        ok("relative");
        return 0;
    }
    if (mode == "dlclose") dlclose(master_module);
    ok("leaving");
    return 0;
}
