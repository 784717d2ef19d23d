// Loads the driver library as an application does, with dlopen from a program
// that links neither Qt nor the library, runs the steps named on its command
// line and prints one line per observation. Usage:
//   library_probe <library> step...
// Steps: qt, open, basics, versions, exports, decode=<code>, slave, close,
// mapped, pid, administrate, wait=<ms>, children. Without close the library
// is still loaded when the program exits.
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "zorek_lyn36.h"

namespace {

// Holds the one loaded library. It is null before open and after close, so entry reports "missing"
// instead of calling dlsym on null.
void* library = nullptr;

// The format attribute lets the compiler check say's arguments against its format string.
void say(const char* format, ...) __attribute__((format(printf, 1, 2)));
void say(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::vprintf(format, arguments);
    va_end(arguments);
    std::putchar('\n');
    // Each line leaves at once, so a crash later still shows how far it got.
    std::fflush(stdout);
}

// Finds an export by name and casts it to the type given. It exits with 3 after printing "missing
// <name>" when the library is not open or lacks the symbol.
template <class Function>
Function* entry(const char* name) {
    void* symbol = library ? dlsym(library, name) : nullptr;
    if (!symbol) {
        say("missing %s", name);
        std::exit(3);
    }
    return reinterpret_cast<Function*>(symbol);
}
// decltype takes the header's prototype, so each call through ZK is checked for argument types as
// a direct call would be.
#define ZK(name) entry<decltype(::name)>(#name)

// Has the callback signature the data-request exports take, and discards every block.
void ignore_samples(zk_u32, void*, zk_u32*, zk_u32) {}

// Qt is not in the process until the library brings it.
void report_qt() { say("qt_loaded %d", dlopen("libQt6Core.so.6", RTLD_NOW | RTLD_NOLOAD) ? 1 : 0); }

// RTLD_NOW binds every symbol at load, so a missing dependency fails here and not at a later call.
// RTLD_LOCAL keeps the library's symbols out of the global scope. A failure prints the dlerror
// text and exits with 2.
void open_library(const char* path) {
    library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        say("open 0 %s", dlerror());
        std::exit(2);
    }
    say("open 1");
}

// Both buffers start empty, so an output the call leaves alone prints as an empty field.
void report_decoded(unsigned int code) {
    char function[ZK_TEXT_SIZE] = "";
    char message[ZK_TEXT_SIZE] = "";
    const int result = ZK(Zk_Get_ErrorMessage)(code, function, message);
    say("decode %u %d", code, result);
    say("function %s", function);
    say("message %s", message);
}

// Counts types and devices, then opens the unknown alias "nope" and decodes its result code.
// devices starts at 12345, so a call that writes nothing is visible.
void report_basics() {
    int types = -1;
    const int types_result = ZK(Zk_Get_Number_Of_Types)(&types);
    say("types %d %d", types_result, types);
    unsigned int devices = 12345;
    const int devices_result = ZK(Zk_Get_Number_Of_Devices)(&devices);
    say("devices %d %u", devices_result, devices);
    unsigned int handle = 0;
    const int result = ZK(Zk_Init_Driver)(&handle, "nope");
    say("init %d", result);
    report_decoded(static_cast<unsigned int>(result));
}

void report_versions() {
    // Selects 0 to 3 are queried; the outputs start at -1 so values left unwritten show.
    for (unsigned int select = 0; select <= 3; ++select) {
        int library_version = -1;
        int driver_version = -1;
        const int result = ZK(Zk_Driver_Version)(&library_version, &driver_version, select);
        say("version %u: %d %d %d", select, result, library_version, driver_version);
    }
}

// Calls every export that needs the library's state, with outputs holding a
// pattern that a refused call must leave alone.
void report_exports() {
    // Every output starts from a known value: the pattern for the integers and handle, fixed
    // reals, 'Z' text and values 1 to 4. The check at the end compares against all of them.
    constexpr int pattern = 0x5A5A5A5A;
    int number = pattern;
    int other_number = pattern;
    unsigned int handle = pattern;
    double real = 12.5;
    double other_real = 0.25;
    char text[ZK_TEXT_SIZE];
    std::memset(text, 'Z', sizeof text);
    zk_u32 values[4] = {1, 2, 3, 4};

    struct Call {
        const char* name;
        std::function<int()> call;
    };
// The lambda captures by reference, so any write a call makes lands in the locals checked after
// the loop.
#define CALL(name, ...) Call{#name, [&] { return ZK(name)(__VA_ARGS__); }}
    // Every handle argument is 0. The parameter calls appear twice, with numbers 1 and 350, and
    // the expected table lists the same order.
    const Call calls[] = {
        CALL(Zk_Init_Driver, &handle, "nope"),
        CALL(Zk_Close_Driver, 0),
        CALL(Zk_Get_Number_Of_Devices, &handle),
        CALL(Zk_Get_DeviceName, text, 0),
        CALL(Zk_Get_Number_Of_Types, &number),
        CALL(Zk_Get_DeviceType, text, 0),
        CALL(Zk_Get_Info_DeviceName, "nope", 1, &real, text, &number),
        CALL(Zk_Get_Info_DeviceType, "FAKE", 1, &real, text, &number),
        CALL(Zk_Driver_Version, &number, &other_number, 0),
        CALL(Zk_Visual_Administrate),
        CALL(Zk_Visual_Parameters, 0),
        CALL(Zk_Get_Parameters, 0, 1, &real, text, &number),
        CALL(Zk_Get_Parameters, 0, 350, &real, text, &number),
        CALL(Zk_Set_Parameters, 0, 1, 1.0, "x", 3, 1),
        CALL(Zk_Set_Parameters, 0, 350, 1.0, "x", 1, 1),
        CALL(Zk_Config_Ability_Generate_IRQ, 0, 1, 1),
        CALL(Zk_Config_Acquisition, 0, 0, 0, 0, 1),
        CALL(Zk_Config_IRQTimer, 0, &real, &other_real),
        CALL(Zk_Config_ScanCounter, 0, 1, 0),
        CALL(Zk_Config_Timing_Acquisition, 0, &real, &other_real),
        CALL(Zk_Get_Buffer_Data, 0, values, 4, &number),
        CALL(Zk_Get_Buffer_Status, 0, &number),
        CALL(Zk_Get_Counter, 0, 0, values, 4, 0),
        CALL(Zk_Get_Counter_Status, 0, 0, 0, &number),
        CALL(Zk_Get_DI, 0, 0, values, 4),
        CALL(Zk_Get_SingleAcquisition, 0, values, 4),
        CALL(Zk_Load_Counter, 0, 0),
        CALL(Zk_Load_Counter_Status, 0),
        CALL(Zk_Save_Counter, 0),
        CALL(Zk_Save_Counter_Parameters, 0),
        CALL(Zk_Save_StartStop_Counter, 0),
        CALL(Zk_Set_AO, 0, 0, values, 4),
        CALL(Zk_Set_Counter, 0, 0, values, 4),
        CALL(Zk_Set_Counter_Parameters, 0, 0, 0, 0),
        CALL(Zk_Set_DO, 0, 0, values, 4),
        CALL(Zk_Start_Acquisition, 0, 2),
        CALL(Zk_Start_Buffer_Data_Request, 0, ignore_samples, 10, 1, nullptr),
        CALL(Zk_Start_Buffer_Data_Request_Sync, 0, ignore_samples, 10, 1, nullptr),
        CALL(Zk_Start_Counter, 0, 0),
        CALL(Zk_Stop_Acquisition, 0),
        CALL(Zk_Stop_Buffer_Data_Request, 0),
        CALL(Zk_Stop_Counter, 0, 0),
        CALL(Zk_Wait_For_IRQ, 0, 1, &number, &other_number),
        CALL(Zk_Read_PCIReg, 0, 0, &number),
        CALL(Zk_Write_PCIReg, 0, 0, 0),
    };
#undef CALL
    // Prints one line per call in table order, so the test can compare the lines position by
    // position.
    for (const Call& call : calls) say("%s %d", call.name, call.call());

    bool text_untouched = true;
    for (char c : text) text_untouched = text_untouched && c == 'Z';
    // One line reports whether any call wrote to any output.
    const bool untouched = number == pattern && other_number == pattern && handle == static_cast<unsigned int>(pattern) &&
                           real == 12.5 && other_real == 0.25 && text_untouched && values[0] == 1 && values[1] == 2 &&
                           values[2] == 3 && values[3] == 4;
    say("untouched %d", untouched ? 1 : 0);
}

// Looked up with plain dlsym and called through a hand-written pointer type taking an int. It
// reports only whether the result is null.
void report_slave() {
    using SlaveEntry = void* (*)(int);
    void* symbol = dlsym(library, "library_slave");
    if (!symbol) {
        say("missing library_slave");
        std::exit(3);
    }
    say("slave %s", reinterpret_cast<SlaveEntry>(symbol)(2000) ? "object" : "null");
}

// Whether the library is still in the process (after close: whether dlclose unloaded it).
void report_mapped(const char* path) {
    // RTLD_NOLOAD returns a handle only if the library is already in the process, and never loads
    // it. The extra reference is released at once, so the check does not keep the library loaded.
    void* handle = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    say("mapped %d", handle ? 1 : 0);
    if (handle) dlclose(handle);
}

// Children of the probe that are still there, running or not yet reaped.
void report_children() {
    // ECHILD means the probe has no children at all. A running child (0) or one reaped by this
    // very call (its pid) both report 1.
    const pid_t child = waitpid(-1, nullptr, WNOHANG);
    say("children %d", child < 0 && errno == ECHILD ? 0 : 1);
}

void close_library() {
    // Clearing the pointer makes later ZK lookups report "missing" instead of using a released
    // handle.
    const int result = dlclose(library);
    library = nullptr;
    say("close %d", result);
}

} // namespace

// Steps run left to right, and argv[1] is the library path used by open and mapped. Usage errors
// and unknown steps return 64, while helpers exit with 2 or 3.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <library> step...\n", argv[0]);
        return 64;
    }
    for (int i = 2; i < argc; ++i) {
        const std::string step = argv[i];
        // The decode= and wait= values go through stoul and stoi, which throw on a non-number and
        // end the probe.
        if (step == "qt") report_qt();
        else if (step == "open") open_library(argv[1]);
        else if (step == "basics") report_basics();
        else if (step == "versions") report_versions();
        else if (step == "exports") report_exports();
        else if (step.rfind("decode=", 0) == 0) report_decoded(static_cast<unsigned int>(std::stoul(step.substr(7))));
        else if (step == "slave") report_slave();
        else if (step == "close") close_library();
        else if (step == "mapped") report_mapped(argv[1]);
        else if (step == "pid") say("pid %d", static_cast<int>(getpid()));
        else if (step == "administrate") say("administrate %d", ZK(Zk_Visual_Administrate)());
        else if (step.rfind("wait=", 0) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(step.substr(5))));
        else if (step == "children") report_children();
        else {
            // An unknown step stops the run at once; lines from the earlier steps are already
            // flushed.
            std::fprintf(stderr, "unknown step %s\n", step.c_str());
            return 64;
        }
    }
    return 0;
}
