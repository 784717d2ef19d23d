// A soak of every family at once: one virtual card or module of each of the
// seven families streams in one process at a realistic rate, each through
// the C exports, for ZK_SOAK_SECONDS (60 by default), once with the machine
// as it is and once with every core kept busy by spinning processes. Every
// device runs in rounds of up to five seconds; a round ends early when the
// run fails, and the next round starts again. Rounds alternate between a
// reader that polls Zk_Get_Buffer_Data and a reader that only takes
// data-request callbacks (neighbouring families start on opposite readers).
//
// Per family and reader the table shows frames, rounds, rounds in which the
// virtual hardware counted a loss and what it counted, failures the driver
// reported, losses without a report ("silent"), the longest time from the
// hardware's first loss to the reader's news ("told"), and loss reports made
// while the hardware had counted no loss ("false"). The hardware's count is
// taken from the start (for a timer-paced card, from the body's first look
// at the status: its first acknowledge clears ticks merged while the card
// stood idle) to the moment the reader is told, or to the stop: what a card
// does after its run ended is no loss of the run. Targets: no loss without a
// report; every callback reader told within one block period of the loss
// the hardware counted; no report from the tick and overrun watches without
// a loss. The WENO-9's report of a full queue before the module drops a
// block is counted apart, as an early report.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "api/library_context.h"
#include "core/outside_libraries.h"
#include "devices/pci/pci_registers.h"
#include "support/scratch_environment.h"
#include "support/user_configuration.h"
#include "verdicts.h"
#include "zorek_lyn36.h"
#include "zorek_sim/control.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto round_time = std::chrono::seconds(5);
constexpr auto block_period = std::chrono::milliseconds(20);
constexpr auto buffer_poll = std::chrono::milliseconds(5);
// The watch reads the hardware's loss counts this often; a latency is known
// to this much.
constexpr auto watch_period = std::chrono::milliseconds(1);

// What judges a family's loss: the report a watch of the driver makes.
enum class Watch { overrun, tick, queue, early_queue };

struct Family {
    const char* name;
    const char* alias;
    const char* type;
    const char* unique_identifier;
    const char* readable_identifier;
    const char* serial;
    const char* sim_device; // the virtual hardware's name
    const char* loss_key;   // the model's own count of what it lost
    Watch watch;
    // A card whose first acknowledge clears ticks merged while it stood idle
    // between rounds: its count starts once the body has read the status.
    bool counts_from_first_look;
    std::vector<std::pair<zk_u32, zk_u32>> list;
    double frequency;
};

constexpr zk_u32 timer = 768;

std::vector<std::pair<zk_u32, zk_u32>> codes(zk_u32 first, zk_u32 count, zk_u32 setting = 0) {
    std::vector<std::pair<zk_u32, zk_u32>> list;
    for (zk_u32 k = 0; k < count; ++k) list.emplace_back(first + k, setting);
    return list;
}

template <class... Lists>
std::vector<std::pair<zk_u32, zk_u32>> joined(Lists... lists) {
    std::vector<std::pair<zk_u32, zk_u32>> all;
    (all.insert(all.end(), lists.begin(), lists.end()), ...);
    return all;
}

std::string card_identifier(zk_u32 device_id, int slot) {
    char text[64];
    std::snprintf(text, sizeof text, "pci1_%04X%04X0001%04X", maker_pci_vendor_id, device_id, slot);
    return text;
}

const std::vector<Family>& families() {
    static const std::vector<Family> table = [] {
        static const std::string ids[] = {card_identifier(0x143, 1), card_identifier(0x147, 2),
                                          card_identifier(0x242, 3), card_identifier(0x302, 4),
                                          card_identifier(0x214, 5), card_identifier(0x210, 6)};
        return std::vector<Family>{
            {"MRV-4257AL", "soak_mrv4257", "MRV-4257AL", ids[0].c_str(), "bus:1 slot:1", "", "ox9162:1:1",
             "lost_words", Watch::overrun, false, codes(0, 4), 2000},
            {"MRV-4267AL", "soak_mrv4267", "MRV-4267AL", ids[1].c_str(), "bus:1 slot:2", "", "ox9162:1:2",
             "lost_words", Watch::overrun, false, codes(0, 5), 5000},
            {"MRV-4267CS", "soak_mrv4267c", "MRV-4267CS", ids[2].c_str(), "bus:1 slot:3", "", "ox952:1:3",
             "lost_bytes", Watch::overrun, false, codes(timer, 1), 20000},
            {"MRH-4553C", "soak_mrh", "MRH-4553C", ids[3].c_str(), "bus:1 slot:4", "", "ox952:1:4",
             "missed_ticks_taken", Watch::tick, true, joined(codes(512, 6), codes(timer, 1)), 1000},
            {"MRK-4262C", "soak_mrk4262", "MRK-4262C", ids[4].c_str(), "bus:1 slot:5", "", "ox952:1:5",
             "missed_ticks_taken", Watch::tick, true, joined(codes(256, 24), codes(512, 4), codes(timer, 1)), 1000},
            {"MRK-4959C", "soak_mrk4959", "MRK-4959C", ids[5].c_str(), "bus:1 slot:6", "", "ox952:1:6",
             "records_lost", Watch::queue, false, joined(codes(256, 3, 1000), codes(512, 1), codes(timer, 1)), 10000},
            {"WENO-8257", "soak_weno82", "WENO-8257", "usb1_0403C250SOAK82", "sn:SOAK82", "SOAK82", "SOAK82",
             "records_dropped", Watch::queue, false, codes(0, 4), 40000},
            {"WENO-9322", "soak_weno9", "WENO-9322", "usb1_B3C0919F930SOAK9", "sn:930SOAK9", "930SOAK9", "SOAK9",
             "blocks_dropped", Watch::early_queue, false, codes(0, 4), 800000},
        };
    }();
    return table;
}

const char* fixture =
    "settings: {logging: false}\n"
    "cards:\n"
    "  - {bridge: ox9162, device_id: 0x143, bus: 1, slot: 1, options: {signal: self-describing}}\n"
    "  - {bridge: ox9162, device_id: 0x147, bus: 1, slot: 2, options: {signal: self-describing}}\n"
    "  - {bridge: ox952, device_id: 0x242, bus: 1, slot: 3}\n"
    "  - {bridge: ox952, device_id: 0x302, bus: 1, slot: 4, options: {signal: self-describing}}\n"
    "  - {bridge: ox952, device_id: 0x214, bus: 1, slot: 5, options: {signal: self-describing}}\n"
    "  - {bridge: ox952, device_id: 0x210, bus: 1, slot: 6, options: {signal: self-describing}}\n"
    "modules:\n"
    "  - {model: weno-8257, serial: SOAK82, options: {values: self-describing}}\n"
    "  - {model: weno-9322, serial: SOAK9, options: {values: self-describing}}\n";

void configure_devices() {
    std::vector<UserDevice> devices;
    for (const Family& family : families()) {
        ParameterMap parameters;
        if (family.watch == Watch::early_queue) parameters = number_parameters({{280, 0}});
        if (family.watch == Watch::queue && std::string(family.type) == "WENO-8257")
            parameters = number_parameters(
                {{0, 0}, {14, 0}, {71, 0}, {72, 0}, {73, 0}, {74, 0}, {75, 3}, {76, 8}, {280, 0}});
        devices.push_back({family.type, family.unique_identifier, family.readable_identifier, family.serial,
                           family.alias, parameters});
    }
    save_user_configuration(devices);
}

double loss_count(const Family& family) {
    double value = 0;
    return zk_sim_get(family.sim_device, family.loss_key, &value) == ZK_SIM_OK ? value : -1;
}

enum Reader { buffer_calls = 0, callbacks = 1 };

// What one family and one reader saw over the soak.
struct Tally {
    int64_t frames = 0;
    int rounds = 0;
    int lossy_rounds = 0;     // rounds in which the hardware counted a loss
    double lost = 0;          // what the hardware counted lost, in its own units
    int reported = 0;         // rounds the driver ended with a failure
    int unreported = 0;       // a loss without any failure reported
    int false_reports = 0;    // a loss report with no loss counted by the time the reader heard it
    int early_reports = 0;    // the WENO-9's full queue, before the module dropped
    int other_failures = 0;   // failures that are not a loss report
    double latency_max_ms = -1;  // from the counted loss to the reader's news
    std::vector<int> codes;
};

// One device's state that its reader's callback and the watch share.
struct Stream {
    const Family* family = nullptr;
    unsigned int handle = 0;
    int channels = 0;
    std::atomic<bool> running{false};
    std::atomic<bool> counting{false}; // the count of this round has its base
    std::atomic<double> loss_base{0};
    std::atomic<double> lost_when_told{-1}; // the hardware's count as the reader heard of a failure
    std::atomic<double> status_reads_base{0};
    std::atomic<int64_t> loss_seen_ns{-1}; // when the watch first saw the count rise
    std::atomic<int64_t> told_ns{-1};      // when the reader first learned of a failure
    std::atomic<int64_t> frames{0};
};

int64_t now_ns() { return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count(); }

void note_frames(Stream& stream, int64_t frames) { stream.frames += frames; }

double status_reads(const Family& family) {
    double value = 0;
    return zk_sim_get(family.sim_device, "status_reads", &value) == ZK_SIM_OK ? value : -1;
}

// The reader heard of a failure: what the hardware had lost by then, before
// anything that happens after the run ended.
void note_told(Stream& stream) {
    int64_t unset = -1;
    if (stream.told_ns.compare_exchange_strong(unset, now_ns()))
        stream.lost_when_told = loss_count(*stream.family) - stream.loss_base.load();
}

void on_block(zk_u32, void* user, zk_u32*, zk_u32 frames) {
    auto& stream = *static_cast<Stream*>(user);
    if (frames == 0) note_told(stream);
    else note_frames(stream, frames);
}

bool configure_run(Stream& stream) {
    const Family& family = *stream.family;
    const auto count = static_cast<int>(family.list.size());
    for (int i = 0; i < count; ++i) {
        const auto [param0, param1] = family.list[static_cast<size_t>(i)];
        if (Zk_Config_Acquisition(stream.handle, param0, param1, static_cast<unsigned>(i), count) != 0) return false;
    }
    double frequency = family.frequency, period = 0;
    return Zk_Config_Timing_Acquisition(stream.handle, &frequency, &period) == 0;
}

bool is_loss_report(int code) {
    const int error = code % 1000;
    return error == 104 || error == 900;
}

// One round of one device; adds what it saw to its tally.
void run_round(Stream& stream, Reader reader, Clock::time_point soak_end, Tally& tally) {
    const Family& family = *stream.family;
    if (!configure_run(stream)) {
        tally.codes.push_back(-1);
        return;
    }
    stream.frames = 0;
    stream.told_ns = -1;
    stream.loss_seen_ns = -1;
    stream.lost_when_told = -1;
    stream.counting = false;
    stream.status_reads_base = family.counts_from_first_look ? status_reads(family) : 0;
    const auto begin = Clock::now();
    const auto end = std::min(begin + round_time, soak_end);
    int start = Zk_Start_Acquisition(stream.handle, 2);
    // After the start: a module's counts begin again with every run. A
    // timer-paced card's count starts once its body has looked at the status.
    if (start == 0 && family.counts_from_first_look)
        for (int look = 0; look < 1000 && status_reads(family) <= stream.status_reads_base.load(); ++look)
            std::this_thread::sleep_for(std::chrono::microseconds(50));
    stream.loss_base = loss_count(family);
    stream.counting = true;
    stream.running = true;
    int buffer_code = 0;
    if (start == 0 && reader == callbacks) {
        const int block = static_cast<int>(family.frequency * std::chrono::duration<double>(block_period).count()) *
                          stream.channels;
        start = Zk_Start_Buffer_Data_Request(stream.handle, on_block, -1, std::max(block, stream.channels), &stream);
    }
    if (start != 0) {
        stream.running = false;
        tally.codes.push_back(start);
        Zk_Stop_Acquisition(stream.handle);
        return;
    }
    std::vector<zk_u32> samples(1 << 20);
    while (Clock::now() < end && stream.told_ns.load() < 0) {
        if (reader == buffer_calls) {
            int received = 0;
            buffer_code = Zk_Get_Buffer_Data(stream.handle, samples.data(), unsigned(samples.size()), &received);
            note_frames(stream, received / stream.channels);
            if (buffer_code != 0) {
                note_told(stream);
                break;
            }
        }
        std::this_thread::sleep_for(buffer_poll);
    }
    // Counted before the stop: a card whose run ended goes on until the stop
    // and its merges and overwrites after the report are no loss of the run.
    const double lost_before_stop = loss_count(family) - stream.loss_base.load();
    const int stop = Zk_Stop_Acquisition(stream.handle);
    stream.running = false;
    // A callback reader may be told while the stop ends its request.
    const int64_t told = stream.told_ns.load();
    const double lost = told >= 0 ? stream.lost_when_told.load() : lost_before_stop;

    ++tally.rounds;
    tally.frames += stream.frames.load();
    const int failure = buffer_code != 0 ? buffer_code : stop;
    if (failure != 0) tally.codes.push_back(failure);
    const bool loss_reported = failure != 0 && is_loss_report(failure);
    if (failure != 0) ++tally.reported;
    if (failure != 0 && !loss_reported) ++tally.other_failures;
    const int64_t seen = stream.loss_seen_ns.load();
    if (lost > 0) {
        ++tally.lossy_rounds;
        tally.lost += lost;
        if (failure == 0) ++tally.unreported;
    }
    if (!loss_reported) return;
    // A report stands on a loss that the hardware had counted by the time
    // the reader heard of it.
    const bool founded = lost > 0;
    if (founded && told >= 0 && seen >= 0) tally.latency_max_ms = std::max(tally.latency_max_ms, double(told - seen) / 1e6);
    if (!founded) {
        if (family.watch == Watch::early_queue) ++tally.early_reports;
        else ++tally.false_reports;
    }
}

// Notes when each running device's hardware first counts a loss.
void watch_losses(std::vector<std::unique_ptr<Stream>>& streams, const std::atomic<bool>& done) {
    while (!done.load()) {
        for (auto& stream : streams) {
            if (!stream->running.load() || !stream->counting.load() || stream->loss_seen_ns.load() >= 0) continue;
            if (loss_count(*stream->family) > stream->loss_base.load()) stream->loss_seen_ns = now_ns();
        }
        std::this_thread::sleep_for(watch_period);
    }
}

// Spinning processes on every core while it lives.
class BusyCores {
public:
    explicit BusyCores(bool busy) {
        if (!busy) return;
        const long cores = std::max(1L, sysconf(_SC_NPROCESSORS_ONLN));
        for (long i = 0; i < cores; ++i) {
            const pid_t child = fork();
            if (child == 0) {
                volatile unsigned long spins = 0;
                for (;;) spins = spins + 1;
            }
            if (child > 0) children_.push_back(child);
        }
    }
    ~BusyCores() {
        for (pid_t child : children_) kill(child, SIGKILL);
        for (pid_t child : children_) waitpid(child, nullptr, 0);
    }
    BusyCores(const BusyCores&) = delete;
    BusyCores& operator=(const BusyCores&) = delete;

private:
    std::vector<pid_t> children_;
};

std::chrono::seconds soak_time() {
    const char* text = std::getenv("ZK_SOAK_SECONDS");
    const long seconds = text ? std::strtol(text, nullptr, 10) : 60;
    return std::chrono::seconds(std::max(5L, seconds));
}

void print_table(const char* title, const std::vector<Family>& table, const std::vector<std::array<Tally, 2>>& tallies) {
    std::printf("\n%s\n", title);
    std::printf("  %-11s %-8s %6s %10s %6s %6s %9s %8s %10s %5s %5s %10s  %s\n", "family", "reader", "rounds",
                "frames", "lossy", "lost", "reported", "silent", "told (ms)", "false", "early", "other", "codes");
    for (size_t f = 0; f < table.size(); ++f)
        for (int r = 0; r < 2; ++r) {
            const Tally& t = tallies[f][static_cast<size_t>(r)];
            std::string code_list;
            for (size_t i = 0; i < t.codes.size() && i < 6; ++i) code_list += (i ? "," : "") + std::to_string(t.codes[i]);
            if (t.codes.size() > 6) code_list += ",...";
            char told[32] = "-";
            if (t.latency_max_ms >= 0) std::snprintf(told, sizeof told, "%.1f", t.latency_max_ms);
            std::printf("  %-11s %-8s %6d %10lld %6d %6.0f %9d %8d %10s %5d %5d %10d  %s\n", table[f].name,
                        r == buffer_calls ? "buffer" : "callback", t.rounds, static_cast<long long>(t.frames),
                        t.lossy_rounds, t.lost, t.reported, t.unreported, told, t.false_reports, t.early_reports,
                        t.other_failures, code_list.c_str());
        }
    std::fflush(stdout);
}

// Configuration, lock files and log of this run only, removed at exit.
const ScratchEnvironment& environment() {
    static const ScratchEnvironment scratch;
    return scratch;
}

void soak(benchmark::State& state, bool busy) {
    load_shared_libraries();
    if (!environment().ready() || !ftd2xx_library().loaded() || !ox9162_library().loaded() ||
        !ox952_library().loaded()) {
        state.SkipWithError("no virtual hardware libraries or no temporary directory");
        return;
    }
    if (zk_sim_load_fixture_text(fixture) != ZK_SIM_OK) {
        state.SkipWithError(zk_sim_refusal());
        return;
    }
    configure_devices();
    install_library_context(std::make_unique<LibraryContext>());
    Zk_Set_Parameters(0, 350, 1, nullptr, 1, 0);

    const std::vector<Family>& table = families();
    std::vector<std::array<Tally, 2>> tallies(table.size());
    for (auto _ : state) {
        std::vector<std::unique_ptr<Stream>> streams;
        for (const Family& family : table) {
            auto stream = std::make_unique<Stream>();
            stream->family = &family;
            stream->channels = static_cast<int>(family.list.size());
            const int opened = Zk_Init_Driver(&stream->handle, family.alias);
            if (opened != 0) {
                state.SkipWithError((std::string(family.name) + " did not open: " + std::to_string(opened)).c_str());
                break;
            }
            streams.push_back(std::move(stream));
        }
        if (streams.size() != table.size()) break;

        const BusyCores cores(busy);
        std::atomic<bool> done{false};
        std::thread watch(watch_losses, std::ref(streams), std::cref(done));
        const auto end = Clock::now() + soak_time();
        std::vector<std::thread> devices;
        for (size_t f = 0; f < streams.size(); ++f)
            devices.emplace_back([&, f] {
                for (int round = 0; Clock::now() < end; ++round) {
                    const auto reader = static_cast<Reader>((round + int(f)) % 2);
                    run_round(*streams[f], reader, end, tallies[f][reader]);
                }
            });
        for (std::thread& device : devices) device.join();
        done = true;
        watch.join();
        for (auto& stream : streams) Zk_Close_Driver(stream->handle);
    }
    remove_library_context();

    print_table(busy ? "Every core busy:" : "The machine as it is:", table, tallies);
    int silent = 0, false_reports = 0, early = 0, late_callbacks = 0;
    double slowest_callback = 0;
    const double allowed_ms = std::chrono::duration<double, std::milli>(block_period + watch_period).count();
    for (size_t f = 0; f < table.size(); ++f) {
        for (const Tally& t : tallies[f]) {
            silent += t.unreported;
            early += t.early_reports;
            if (table[f].watch == Watch::overrun || table[f].watch == Watch::tick) false_reports += t.false_reports;
        }
        const Tally& called = tallies[f][callbacks];
        slowest_callback = std::max(slowest_callback, called.latency_max_ms);
        if (called.latency_max_ms > allowed_ms) ++late_callbacks;
        state.counters[std::string(table[f].name) + " frames"] =
            double(tallies[f][0].frames + tallies[f][1].frames);
    }
    state.counters["early_weno9"] = early;
    zk_bench::judge(state, "losses without a report", silent, zk_bench::Goal::at_most, 0);
    zk_bench::judge(state, "false reports of the tick and overrun watches", false_reports, zk_bench::Goal::at_most, 0);
    zk_bench::judge(state, "families whose callback reader was told late", late_callbacks, zk_bench::Goal::at_most, 0);
    state.counters["slowest_callback_news_ms"] = slowest_callback;
    zk_bench::no_target(state, "the WENO-9 reports a full queue before its module drops a block, by design",
                        "WENO-9 early reports " + std::to_string(early));
}

void soak_as_it_is(benchmark::State& state) { soak(state, false); }
void soak_with_every_core_busy(benchmark::State& state) { soak(state, true); }

} // namespace

BENCHMARK(soak_as_it_is)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK(soak_with_every_core_busy)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
