// A virtual WENO-9322 in self-describing mode, all four inputs at 800 000
// frames/s, whose acquisition thread is held for a while: a synchronous data
// request's callback sleeps, and the thread waits in its next push meanwhile.
// The host's 1 MiB queue holds about 160 ms of the stream.
// - The longest pause survived: the run goes on without an error, a dropped
//   block or a frame out of order. Target: at least 150 ms.
// - A pause far beyond it: the run ends with 104, and every frame handed out
//   before that is whole and in order.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "api/library_context.h"
#include "core/outside_libraries.h"
#include "support/scratch_environment.h"
#include "support/user_configuration.h"
#include "verdicts.h"
#include "zorek_lyn36.h"
#include "zorek_sim/control.h"

namespace {

using namespace std::chrono_literals;

constexpr double frequency_hz = 800000;
constexpr unsigned channels = 4;
constexpr auto before_pause = 200ms;
constexpr auto after_pause = 300ms;
constexpr int shortest_pause_ms = 100;
constexpr int longest_pause_ms = 200;
constexpr int pause_step_ms = 5;
constexpr int forced_loss_pause_ms = 400;
constexpr double target_pause_ms = 150;

const ScratchEnvironment environment;

struct Hold {
    int pause_ms = 0;
    std::atomic<bool> done{false};
};

// Takes one frame and holds the producer for the pause.
void hold_producer(zk_u32, void* user, zk_u32*, zk_u32) {
    auto& hold = *static_cast<Hold*>(user);
    std::this_thread::sleep_for(std::chrono::milliseconds(hold.pause_ms));
    hold.done = true;
}

struct Outcome {
    int64_t frames = 0;
    int64_t broken_frames = 0; // inputs out of order, or counters that differ within a frame
    int64_t jumps = 0;         // places where the frame counter does not go on by one
    int buffer_error = 0;
    int stop_result = -1;
    double dropped = -1;
    bool started = false;
};

// Checks frames as they come: the data request takes one frame, so one
// jump is the pause's own.
class FrameCheck {
public:
    void take(const zk_u32* samples, int count, Outcome& outcome) {
        for (int i = 0; i + int(channels) <= count; i += int(channels)) {
            const zk_u32 counter = samples[i] & 0xFFF;
            for (unsigned c = 0; c < channels; ++c)
                if (samples[i + int(c)] >> 14 != c || (samples[i + int(c)] & 0xFFF) != counter) {
                    ++outcome.broken_frames;
                    break;
                }
            if (counter != (expected_ & 0xFFF)) ++outcome.jumps;
            expected_ = counter + 1;
            ++outcome.frames;
        }
    }

private:
    zk_u32 expected_ = 1; // frame 0 is the discarded first frame
};

Outcome run_with_pause(int pause_ms) {
    Outcome outcome;
    unsigned int handle = 0;
    double frequency = frequency_hz, period = 0;
    bool configured = Zk_Init_Driver(&handle, "RUN") == 0;
    for (unsigned input = 0; configured && input < channels; ++input)
        configured = Zk_Config_Acquisition(handle, input, 0, input, channels) == 0;
    if (!configured || Zk_Config_Timing_Acquisition(handle, &frequency, &period) != 0 ||
        Zk_Start_Acquisition(handle, 2) != 0) {
        Zk_Close_Driver(handle);
        return outcome;
    }
    outcome.started = true;
    Hold hold;
    hold.pause_ms = pause_ms;
    FrameCheck check;
    std::vector<zk_u32> block(1 << 20);
    const auto drain_for = [&](std::chrono::milliseconds span, bool until_held) {
        const auto end = std::chrono::steady_clock::now() + span;
        while (std::chrono::steady_clock::now() < end || (until_held && !hold.done)) {
            int received = 0;
            outcome.buffer_error = Zk_Get_Buffer_Data(handle, block.data(), static_cast<unsigned int>(block.size()), &received);
            if (outcome.buffer_error != 0) return;
            check.take(block.data(), received, outcome);
            if (received == 0) std::this_thread::sleep_for(2ms);
        }
    };
    drain_for(before_pause, false);
    if (outcome.buffer_error == 0 &&
        Zk_Start_Buffer_Data_Request_Sync(handle, hold_producer, channels, channels, &hold) == 0) {
        drain_for(0ms, true);
        if (outcome.buffer_error == 0) drain_for(after_pause, false);
    }
    zk_sim_get("BENCH", "blocks_dropped", &outcome.dropped);
    outcome.stop_result = Zk_Stop_Acquisition(handle);
    Zk_Close_Driver(handle);
    return outcome;
}

bool survived(const Outcome& outcome) {
    return outcome.started && outcome.buffer_error == 0 && outcome.stop_result == 0 && outcome.dropped == 0 &&
           outcome.broken_frames == 0 && outcome.jumps <= 1;
}

bool set_up(benchmark::State& state) {
    load_shared_libraries();
    if (!environment.ready() || !ftd2xx_library().loaded()) {
        state.SkipWithError("no virtual D2XX library or no temporary directory");
        return false;
    }
    if (zk_sim_load_fixture_text("settings: {logging: false}\n"
                                 "modules: [{model: weno-9322, serial: BENCH, options: {values: self-describing}}]") !=
        ZK_SIM_OK) {
        state.SkipWithError(zk_sim_refusal());
        return false;
    }
    save_user_configuration(
        {{"WENO-9322", "usb1_B3C0919F930BENCH", "sn:930BENCH", "930BENCH", "RUN", number_parameters({{280, 0}})}});
    install_library_context(std::make_unique<LibraryContext>());
    return true;
}

void longest_pause_survived_at_800_khz_on_four_inputs(benchmark::State& state) {
    if (!set_up(state)) return;
    int longest = 0, first_lost = 0;
    for (auto _ : state) {
        for (int pause = shortest_pause_ms; pause <= longest_pause_ms; pause += pause_step_ms) {
            const Outcome outcome = run_with_pause(pause);
            if (!outcome.started) {
                state.SkipWithError("the module did not start");
                break;
            }
            if (!survived(outcome)) {
                first_lost = pause;
                break;
            }
            longest = pause;
        }
    }
    remove_library_context();
    state.counters["longest_ms"] = longest;
    state.counters["first_ended_ms"] = first_lost;
    zk_bench::judge(state, "longest pause", longest, zk_bench::Goal::at_least, target_pause_ms, "ms");
}

void frames_before_a_forced_loss_are_correct(benchmark::State& state) {
    if (!set_up(state)) return;
    Outcome outcome;
    for (auto _ : state) outcome = run_with_pause(forced_loss_pause_ms);
    remove_library_context();
    state.counters["frames"] = static_cast<double>(outcome.frames);
    state.counters["broken_frames"] = static_cast<double>(outcome.broken_frames);
    state.counters["jumps"] = static_cast<double>(outcome.jumps);
    state.counters["blocks_dropped"] = outcome.dropped;
    const bool ended_with_104 = outcome.buffer_error % 1000 == 104 && outcome.stop_result % 1000 == 104;
    zk_bench::judge(state,
                    "errors " + std::to_string(outcome.buffer_error) + "/" + std::to_string(outcome.stop_result) +
                        ", " + std::to_string(outcome.broken_frames) + " broken frames, " +
                        std::to_string(outcome.jumps) + " jumps",
                    "104 on both, every frame whole and in order (one jump: the frame the callback took)",
                    outcome.started && ended_with_104 && outcome.dropped > 0 && outcome.broken_frames == 0 &&
                        outcome.jumps <= 1 && outcome.frames > 0);
}

} // namespace

BENCHMARK(longest_pause_survived_at_800_khz_on_four_inputs)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK(frames_before_a_forced_loss_are_correct)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
