// The driver at work on its configured devices, the way an application uses
// it: only the public header and the shared library.
//
//   zorek_lyn36_demo [--seconds N]
#include <iconv.h>
#include <langinfo.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "zorek_lyn36.h"

namespace {

using Clock = std::chrono::steady_clock;

// Passed as a number (type bit 1) to library parameter 350 with save 0, so the choice lasts only
// for this process.
constexpr double language_czech = 0, language_english = 1; // library parameter 350

// Set by the SIGINT handler and polled by watch_streams; when set, the live loop ends early and
// run still closes the devices and prints the summary.
std::atomic<bool> interrupted{false};
void on_interrupt(int) { interrupted = true; }

// The library's texts are Windows-1250; the terminal gets its own encoding
// (characters it lacks become look-alikes or '?').
std::string from_cp1250(const char* text) {
    const std::string target = std::string(nl_langinfo(CODESET)) + "//TRANSLIT";
    iconv_t cd = iconv_open(target.c_str(), "WINDOWS-1250");
    // When no converter to the terminal's encoding can be opened, the Windows-1250 bytes are
    // returned unchanged.
    if (cd == reinterpret_cast<iconv_t>(-1)) return text;
    // Room for four output bytes per input byte, plus one.
    std::string out(std::strlen(text) * 4 + 1, '\0');
    char* in = const_cast<char*>(text);
    size_t in_left = std::strlen(text), out_left = out.size();
    char* dst = out.data();
    iconv(cd, &in, &in_left, &dst, &out_left);
    iconv_close(cd);
    // out_left is the unused tail, so this keeps exactly the bytes iconv wrote; a text iconv stops
    // on keeps the part converted before it.
    out.resize(out.size() - out_left);
    return out;
}

// Texts come in the library's language at the moment of this call, which is why
// print_in_both_languages switches the language between two calls.
std::string decoded(int code) {
    char function[ZK_TEXT_SIZE], message[ZK_TEXT_SIZE];
    Zk_Get_ErrorMessage(static_cast<unsigned int>(code), function, message);
    return from_cp1250(function) + ": " + from_cp1250(message);
}

// Thrown by check and caught only in run, which then closes every device it opened.
struct Failure {
    std::string text;
};

// Any non-zero code throws; a failed mode-2 start with error 100 reads as
// "Zk_Start_Acquisition(d.handle, 2) returned 34100 (...)", call number 34 times 1000 plus 100.
void check(int code, const char* call) {
    if (code != 0) throw Failure{std::string(call) + " returned " + std::to_string(code) + " (" + decoded(code) + ")"};
}
#define CHECK(call) check((call), #call)

void set_language(double language) { CHECK(Zk_Set_Parameters(0, 350, language, nullptr, 1, 0)); }

double info_number(const std::string& type, int item) {
    double number = 0;
    int kind = 0;
    // Gives NaN when the call fails or kind lacks bit 1 (0: the type lacks the item, 2: text
    // only); kind 3 also carries a number. Since every comparison with NaN is false, callers keep
    // their defaults.
    return Zk_Get_Info_DeviceType(type.c_str(), item, &number, nullptr, &kind) == 0 && (kind & 1) ? number : NAN;
}

// What a data-request callback sees; the callback only counts and keeps a trace.
struct Statistics {
    // Shared by on_block on the data-request thread and live_line and print_summary on the main
    // thread.
    std::mutex mutex;
    int channels = 0;
    // Whole frames received so far; it also sets the decimation phase of the next block.
    long long frames = 0;
    // Callbacks with 0 frames, which come after an overflow or a failed run.
    long long empty_callbacks = 0;
    std::vector<zk_u32> low, high;
    std::vector<zk_u32> trace; // channel 0, decimated
    // Only every decimation-th frame goes into the trace.
    int decimation = 1;
};

// Runs on the device's own thread; samples is valid only during the call, so the values kept are
// copied out.
void on_block(zk_u32, void* user, zk_u32* samples, zk_u32 frames) {
    auto& stats = *static_cast<Statistics*>(user);
    std::lock_guard lock(stats.mutex);
    if (frames == 0) {
        ++stats.empty_callbacks;
        return;
    }
    for (zk_u32 f = 0; f < frames; ++f) {
        for (int c = 0; c < stats.channels; ++c) {
            // Frame f's sample of channel c sits at f * channels + c.
            const zk_u32 value = samples[f * stats.channels + c];
            stats.low[c] = std::min(stats.low[c], value);
            stats.high[c] = std::max(stats.high[c], value);
        }
        // Counting from the running total keeps the spacing even across blocks; the trace stops
        // growing at 4096 entries.
        if ((stats.frames + f) % stats.decimation == 0 && stats.trace.size() < 4096) stats.trace.push_back(samples[f * stats.channels]);
    }
    stats.frames += frames;
}

struct Device {
    std::string alias, type;
    unsigned int handle = 0;
    // These tell close_all which stop and close calls a device still needs.
    bool open = false, acquiring = false, requesting = false;
    // requested is what was asked, frequency and period what the device wrote back.
    double requested = 0, frequency = 0, period = 0;
    // Range 0 of the inputs (items 2111, 2112): a sample is offset binary
    // over it, code 0 its minimum and 65536 its maximum.
    double range_low = -10, range_high = 10;
    // Taken just after the mode-2 start, so each device's rate counts from its own start.
    Clock::time_point started{};
    // The callback keeps this pointer as its user argument; holding Statistics on the heap keeps
    // its address fixed when the vector of devices grows or moves.
    std::unique_ptr<Statistics> stats = std::make_unique<Statistics>();

    // Code 32768 over -10..+10 V: -10 + 32768 * 20 / 65536 = 0 V.
    double volts(zk_u32 code) const { return range_low + code * (range_high - range_low) / 65536.0; }
};

// Columns the live lines may use: the terminal's width, else 80.
size_t line_width() {
    winsize size{};
    // One column fewer than the terminal, so a full line stays short of its right edge.
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col - 1;
    // Used when stdout is no terminal or its size cannot be read.
    return 79;
}

// One device per line, cut to the width: name, its own running time, frames,
// the measured against the programmed rate, each channel's span in volts.
std::string live_line(const Device& d, double elapsed) {
    char text[256];
    int n = std::snprintf(text, sizeof text, "  %-8.8s %5.1f s %8lld %7.1f (%.0f)", d.alias.c_str(), elapsed,
                          d.stats->frames, elapsed > 0 ? d.stats->frames / elapsed : 0.0, d.frequency);
    // The loop stops once snprintf has filled the buffer, so n never points past it.
    for (int c = 0; c < d.stats->channels && n > 0 && n < int(sizeof text); ++c) {
        // Before the first frame the minimum is still 0xFFFFFFFF, so no span is printed.
        if (d.stats->frames == 0) break;
        n += std::snprintf(text + n, sizeof text - size_t(n), "  %+.1f..%+.1f", d.volts(d.stats->low[c]),
                           d.volts(d.stats->high[c]));
    }
    return std::string(text).substr(0, line_width());
}

// Channel 0 over the whole run: volts up, milliseconds along.
void print_plot(const Device& device) {
    constexpr int width = 60, height = 12, tick = 10;
    std::vector<zk_u32> trace = device.stats->trace;
    std::printf("\n%s (%s), channel 0:\n", device.alias.c_str(), device.type.c_str());
    if (trace.empty()) {
        std::printf("  (no samples)\n");
        return;
    }
    // Each trace entry stands for decimation frames: 61 entries * 83 / 1000 Hz gives about 5063
    // ms.
    const double trace_ms = trace.size() * device.stats->decimation / device.frequency * 1000.0;
    if (trace.size() > static_cast<size_t>(width)) {
        std::vector<zk_u32> squeezed(width);
        // Takes evenly spaced entries: with 120 entries, column x shows entry 2x.
        for (int x = 0; x < width; ++x) squeezed[x] = trace[x * trace.size() / width];
        trace = squeezed;
    }
    const auto [low, high] = std::minmax_element(trace.begin(), trace.end());
    // At least one code, so a flat trace does not divide by zero and all its points sit on row 0.
    const double span = std::max<double>(1.0, *high - *low);
    for (int row = height - 1; row >= 0; --row) {
        std::string line(trace.size(), ' ');
        for (size_t x = 0; x < trace.size(); ++x)
            if (static_cast<int>(std::lround((trace[x] - *low) / span * (height - 1))) == row) line[x] = '*';
        std::printf("  %+7.3f V |%s\n", device.volts(static_cast<zk_u32>(*low + span * row / (height - 1))), line.c_str());
    }
    // The labels get 8 spare columns so the number at the last tick fits.
    std::string axis(trace.size() + 1, '-'), labels(trace.size() + 8, ' ');
    // x runs up to trace.size() itself, the axis's extra last column.
    for (size_t x = 0; x <= trace.size(); x += tick) {
        axis[x] = '+';
        const std::string ms = std::to_string(std::lround(trace_ms * x / trace.size()));
        labels.replace(x, ms.size(), ms);
    }
    // Trailing spaces of the labels are cut off.
    std::printf("            %s\n            %s ms\n", axis.c_str(), labels.substr(0, labels.find_last_not_of(' ') + 1).c_str());
}

// The data request is stopped before the acquisition and the close comes last; the flags are
// cleared so a second call, from run's catch, does nothing.
void close_all(std::vector<Device>& devices) {
    for (auto& d : devices) {
        if (d.requesting) Zk_Stop_Buffer_Data_Request(d.handle);
        if (d.acquiring) Zk_Stop_Acquisition(d.handle);
        if (d.open) Zk_Close_Driver(d.handle);
        d.requesting = d.acquiring = d.open = false;
    }
}

// Both languages of one code; the library speaks Czech unless told otherwise.
void print_in_both_languages(int code) {
    std::printf("    English: %s\n", decoded(code).c_str());
    // run selected English earlier, so this switches to Czech for the second text and back again.
    set_language(language_czech);
    std::printf("    Czech:   %s\n", decoded(code).c_str());
    set_language(language_english);
}

void print_versions() {
    std::printf("== Versions\n");
    // In the order of select 0, 1 and 2 of Zk_Driver_Version.
    static const char* names[] = {"OX9162 access library", "D2XX library", "OX952 access library"};
    for (unsigned int select = 0; select < 3; ++select) {
        int library = 0, driver = 0;
        CHECK(Zk_Driver_Version(&library, &driver, select));
        // Versions come as major * 100 + minor: 310 prints as 3.10.
        std::printf("  library %d.%02d, %s %d.%02d\n", library / 100, library % 100, names[select], driver / 100,
                    driver % 100);
    }
    int types = 0;
    CHECK(Zk_Get_Number_Of_Types(&types));
    std::string line = "  " + std::to_string(types) + " device types:";
    for (int i = 0; i < types; ++i) {
        char name[ZK_TEXT_SIZE];
        CHECK(Zk_Get_DeviceType(name, static_cast<unsigned int>(i)));
        // A name that would pass the terminal's width starts a new, indented line.
        if (line.size() + 1 + std::strlen(name) > line_width()) {
            std::printf("%s\n", line.c_str());
            line = "   ";
        }
        line += std::string(" ") + name;
    }
    std::printf("%s", line.c_str());
}

// Every alias with its type, state and serial number; empty when none is configured.
std::vector<Device> list_aliases() {
    std::printf("\n\n== Configured devices\n");
    unsigned int aliases = 0;
    std::vector<Device> found;
    // This call reads the configuration; the name and info lookups below find no alias before it.
    CHECK(Zk_Get_Number_Of_Devices(&aliases));
    if (aliases == 0) {
        std::printf("  none: run the configuration step first (scripts/demo runs zorek_lyn36_configure_demo)\n");
        return found;
    }
    std::printf("  states: 0 not connected, 1 available, 2 occupied, 3 unknown device, 4 no alias\n");
    for (unsigned int i = 0; i < aliases; ++i) {
        char name[ZK_TEXT_SIZE], type[ZK_TEXT_SIZE], serial[ZK_TEXT_SIZE];
        double state = 0;
        int kind = 0;
        CHECK(Zk_Get_DeviceName(name, static_cast<int>(i)));
        // Item 1 is the type name, 2 the state (a scan of hardware that is not open), 4 the serial
        // number; each leaves null the output it does not need.
        CHECK(Zk_Get_Info_DeviceName(name, 1, nullptr, type, &kind));
        CHECK(Zk_Get_Info_DeviceName(name, 2, &state, nullptr, &kind));
        CHECK(Zk_Get_Info_DeviceName(name, 4, nullptr, serial, &kind));
        std::printf("  %-12s %-12s state %.0f  serial %s\n", name, type, state, *serial ? serial : "none");
        // Only alias and type are set; the handle stays 0 and the device is not open.
        found.push_back({name, type});
    }
    return found;
}

void show_a_deliberate_error() {
    std::printf("\n== A deliberate error\n");
    unsigned int nothing = 0;
    // Unless an alias of that name is configured, this fails with 23006: call number 23 and error
    // 6.
    const int code = Zk_Init_Driver(&nothing, "no-such-alias");
    std::printf("  Zk_Init_Driver(\"no-such-alias\") = %d, decoded by Zk_Get_ErrorMessage:\n", code);
    print_in_both_languages(code);
}

// Opens each configured device once (aliases of one device share its handle).
void open_devices(const std::vector<Device>& aliases, std::vector<Device>& devices) {
    std::printf("\n== Opening\n");
    for (const Device& candidate : aliases) {
        unsigned int handle = 0;
        // A second alias of an open device reopens it under the same handle.
        if (const int failed = Zk_Init_Driver(&handle, candidate.alias.c_str()); failed != 0) {
            std::printf("  %-12s not opened: %d (%s)\n", candidate.alias.c_str(), failed, decoded(failed).c_str());
            continue;
        }
        // A handle already listed belongs to a device opened under an earlier alias, so the device
        // keeps that first alias.
        if (std::any_of(devices.begin(), devices.end(), [&](const Device& d) { return d.handle == handle; })) continue;
        devices.push_back({candidate.alias, candidate.type, handle, true});
    }
    for (auto& d : devices) {
        double state = 0;
        int kind = 0;
        // Asked after all opens, so each device opened here should read state 2.
        CHECK(Zk_Get_Info_DeviceName(d.alias.c_str(), 2, &state, nullptr, &kind));
        std::printf("  %-12s handle %u, state %.0f\n", d.alias.c_str(), d.handle, state);
    }
}

// Channels 0.. of range 0, one entry each, as the channel list of a run.
void configure_channels(const Device& d) {
    // Entry c is input c in range 0, each call giving the full list length.
    for (int c = 0; c < d.stats->channels; ++c)
        CHECK(Zk_Config_Acquisition(d.handle, static_cast<unsigned int>(c), 0, static_cast<unsigned int>(c),
                                    d.stats->channels));
}

void show_capabilities_and_readings(std::vector<Device>& devices) {
    std::printf("\n== Capabilities, inputs and single readings\n");
    for (auto& d : devices) {
        const int inputs = static_cast<int>(info_number(d.type, 2101));
        // Range 0's limits replace the defaults only when both are numbers and in order.
        if (const double low = info_number(d.type, 2111), high = info_number(d.type, 2112); low < high) {
            d.range_low = low;
            d.range_high = high;
        }
        std::printf("  %s: max. %.0f Hz, %d analog inputs, %.0f ranges, %.0f valid bits\n    range 0: %+.3f..%+.3f V\n",
                    d.alias.c_str(), info_number(d.type, 2001), inputs, info_number(d.type, 2110),
                    info_number(d.type, 2103), d.range_low, d.range_high);
        zk_u32 port = 0;
        // The port is read only for display; a device without ports just skips the line.
        if (Zk_Get_DI(d.handle, 0, &port, 1) == 0) std::printf("    DI port 0: 0x%02X\n", port);
        // One to three channels: an input count of 0 still gives 1.
        d.stats->channels = std::max(1, std::min(inputs, 3));
        configure_channels(d);
        // Mode 1 lets Zk_Get_SingleAcquisition read; MRV cards refuse it idle with error 101.
        CHECK(Zk_Start_Acquisition(d.handle, 1));
        d.acquiring = true;
        std::vector<zk_u32> values(d.stats->channels);
        CHECK(Zk_Get_SingleAcquisition(d.handle, values.data(), static_cast<unsigned int>(values.size())));
        std::printf("    single reading:");
        for (zk_u32 v : values) std::printf(" %u (%+.3f V)", v, d.volts(v));
        std::printf("\n");
        // The stop clears the channel list and the frequency, so start_streams configures both
        // again.
        CHECK(Zk_Stop_Acquisition(d.handle));
        d.acquiring = false;
    }
}

// Starts a timed run of each device with a data request that feeds its statistics.
void start_streams(std::vector<Device>& devices, double seconds) {
    std::printf("\n== Streaming %s for %.1f s\n", devices.size() == 1 ? devices[0].alias.c_str() : "side by side",
                seconds);
    for (auto& d : devices) {
        configure_channels(d);
        // At most 1000 Hz; when item 2001 is missing the NaN loses the comparison inside std::min
        // and 1000 is used.
        d.requested = std::min(1000.0, info_number(d.type, 2001));
        d.frequency = d.requested;
        d.period = 0;
        CHECK(Zk_Config_Timing_Acquisition(d.handle, &d.frequency, &d.period));
        std::printf("  %s: requested %.1f Hz, set %.3f Hz (period %.6f s)\n", d.alias.c_str(), d.requested,
                    d.frequency, d.period);
        d.stats->low.assign(d.stats->channels, 0xFFFFFFFFu);
        d.stats->high.assign(d.stats->channels, 0);
        // Aims at about 60 trace points: 1000 Hz for 5 s gives a decimation of 83.
        d.stats->decimation = std::max(1, static_cast<int>(d.frequency * seconds / 60));
        // The data request can start only once the acquisition runs (error 101 while idle).
        CHECK(Zk_Start_Acquisition(d.handle, 2));
        d.started = Clock::now();
        d.acquiring = true;
        // About 20 callbacks a second: at 1000 Hz and 3 channels a block is 50 frames, 150
        // samples; total -1 requests until stopped.
        const int block = std::max(1, static_cast<int>(d.frequency / 20)) * d.stats->channels;
        CHECK(Zk_Start_Buffer_Data_Request(d.handle, on_block, -1, block, d.stats.get()));
        d.requesting = true;
    }
}

// Twice a second one line per device, until the time is up or the user interrupts.
void watch_streams(std::vector<Device>& devices, double seconds) {
    // Cursor movements and line clearing are written only to a terminal.
    const bool terminal = isatty(STDOUT_FILENO);
    char heading[128];
    std::snprintf(heading, sizeof heading, "  %-8s %7s %8s %7s %-6s  %s", "device", "time", "frames", "Hz", "(set)",
                  "min..max V of each channel");
    std::printf("%s\n", std::string(heading).substr(0, line_width()).c_str());
    const auto start = Clock::now();
    while (!interrupted) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        for (auto& d : devices) {
            int buffered = 0;
            // The count is not shown; a failed run (104 or the device's own error) throws here and
            // ends the watch.
            CHECK(Zk_Get_Buffer_Status(d.handle, &buffered));
            // Each device's rate counts from its own start.
            const double elapsed = std::chrono::duration<double>(Clock::now() - d.started).count();
            // Held while the line is built, since the callback thread updates the same statistics.
            std::lock_guard lock(d.stats->mutex);
            std::printf("%s%s%s\n", terminal ? "\r" : "", live_line(d, elapsed).c_str(), terminal ? "\x1b[K" : "");
        }
        const bool done = std::chrono::duration<double>(Clock::now() - start).count() >= seconds;
        // Moves the cursor up one line per device so the next round overwrites them; the last
        // round's lines stay.
        if (terminal && !done && !interrupted) std::printf("\x1b[%zuA", devices.size());
        std::fflush(stdout);
        if (done) break;
    }
}

// The plots and counts; true when every device delivered frames.
bool print_summary(const std::vector<Device>& devices) {
    bool every_device = true;
    for (const auto& d : devices) {
        print_plot(d);
        // A single device without frames makes the whole summary fail.
        every_device &= d.stats->frames > 0;
        std::printf("  %lld frames, %lld samples, %lld empty callbacks\n", d.stats->frames,
                    d.stats->frames * d.stats->channels, d.stats->empty_callbacks);
    }
    return every_device;
}

int run(double seconds) {
    std::vector<Device> devices;
    try {
        // Czech is the library's default; this program is in English.
        set_language(language_english);
        print_versions();
        const std::vector<Device> aliases = list_aliases();
        // No configured alias: nothing to open, exit 1.
        if (aliases.empty()) return 1;
        show_a_deliberate_error();
        open_devices(aliases, devices);
        if (devices.empty()) {
            std::fprintf(stderr, "no configured device could be opened\n");
            return 1;
        }
        show_capabilities_and_readings(devices);
        start_streams(devices, seconds);
        watch_streams(devices, seconds);
        // The close waits for the devices' threads, so the statistics no longer change while the
        // summary reads them.
        close_all(devices);
        return print_summary(devices) ? 0 : 1;
    } catch (const Failure& failure) {
        std::fprintf(stderr, "\nerror: %s\n", failure.text.c_str());
        close_all(devices);
        return 1;
    }
}

} // namespace

int main(int argc, char** argv) {
    double seconds = 5.0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
            // A value that is no number becomes 0 s, which ends the watch after its first round.
            seconds = std::atof(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: %s [--seconds N]\n", argv[0]);
            return 2;
        }
    }
    // Sets the encoding that nl_langinfo(CODESET) reports and the iconv conversions use.
    std::setlocale(LC_CTYPE, "");
    signal(SIGINT, on_interrupt);
    return run(seconds);
}
