// WENO-9322 runs whose reader falls behind the module: the module's clock
// moves on in one step while the acquisition thread cannot read, as a thread
// that was not scheduled would find it. What the host's queue and the
// module's FIFO absorb is delivered whole; past that the run ends with 104
// after exactly the frames read before the gap, and the same handle runs
// again after it as after a run that ended well.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

#include "devices/usb/weno9/weno9_stream.h"
#include "weno9_fixture.h"
#include "zorek_outside/ftd2xx.h"

namespace {

using namespace std::chrono_literals;
using List = std::vector<std::pair<zk_u32, zk_u32>>;

constexpr double top_rate = 800000;
constexpr double frame_us = 1.25;      // at the top rate
constexpr double block_bytes = 1040;
constexpr double queue_blocks = 1008;  // whole blocks in the host's 1 MiB queue
constexpr double fifo_blocks = 63;     // in the module's 64 KiB FIFO

const List three_inputs = {{3, 0}, {0, 2}, {1, 1}};
const List four_inputs = {{2, 1}, {0, 0}, {3, 3}, {1, 2}};

// Module time for blocks of a list's stream.
double time_of_blocks(double blocks, size_t channels) { return blocks * 512 / double(channels) * frame_us; }

// What the host has read from the data interface, in bytes, and whether
// every read took whole blocks, at most the plan's piece.
struct HostReads {
    double bytes = 0;
    bool whole_pieces = true;
};

class Weno9Lagging : public Weno9Test {
protected:
    static double queued_bytes() { return sim_get(data_serial, "queued"); }

    static HostReads host_reads(size_t channels) {
        const size_t piece = weno9_read_plan(top_rate, channels).read_size;
        HostReads reads;
        for (const ZkSimInterfaceEvent& event : events(data_serial)) {
            if (event.kind != ZK_SIM_EVENT_DELIVERED) continue;
            reads.bytes += event.a;
            reads.whole_pieces = reads.whole_pieces && event.a % 1040 == 0 && event.a <= piece;
        }
        return reads;
    }

    // A run at the top rate on the module's own clock, with read time-outs
    // far beyond any pause of this machine unless a test wants them short.
    unsigned int start_run(const List& list, double timeout_scale = 20) {
        use_module();
        EXPECT_EQ(zk_sim_set_setting("timeout_scale", timeout_scale), ZK_SIM_OK);
        set_model("manual_clock", 1);
        const unsigned int handle = open_module();
        configure(handle, list, top_rate);
        clear_logs();
        EXPECT_EQ(Zk_Start_Acquisition(handle, 2), 0);
        // The acquisition thread starts the stream.
        for (int tries = 0; tries < 4000 && model("streaming") == 0; ++tries) std::this_thread::sleep_for(1ms);
        EXPECT_EQ(model("streaming"), 1);
        return handle;
    }

    // Starts a run again on the same handle and expects its first ring whole:
    // every frame from the first after the one a start drops, nothing lost.
    void run_again(unsigned int handle, const List& list) {
        const size_t width = list.size();
        set_model("manual_clock", 1);
        EXPECT_EQ(zk_sim_set_setting("timeout_scale", 20), ZK_SIM_OK);
        configure(handle, list, top_rate);
        ASSERT_EQ(Zk_Start_Acquisition(handle, 2), 0);
        for (int tries = 0; tries < 4000 && model("streaming") == 0; ++tries) std::this_thread::sleep_for(1ms);
        ASSERT_EQ(model("streaming"), 1);
        const size_t ring = weno9_read_plan(top_rate, width).ring_length;
        set_model("advance_us", time_of_blocks(double(ring) / 512 + 2, width));
        const std::vector<zk_u32> samples = drain(handle, ring - width);
        ASSERT_EQ(samples.size(), ring - width);
        expect_frames(samples, list, 1);
        EXPECT_EQ(model("blocks_dropped"), 0);
    }

    // A stop that finds a reader waiting for its next block ends at once:
    // the block comes on the host's clock, slowed so that no machine falls
    // behind while the run stops.
    void stop_waiting_reader(unsigned int handle) {
        set_model("clock_scale", 0.01);
        set_model("manual_clock", 0);
        EXPECT_EQ(Zk_Stop_Acquisition(handle), 0);
    }

    // Lets the module run for some blocks and waits until the reader has
    // taken everything it made and waits for more: the host's queue is empty
    // when the pause begins, and the reader has looked at it.
    void run_and_catch_up(size_t channels, double blocks) {
        set_model("advance_us", time_of_blocks(blocks, channels));
        for (int tries = 0; queued_bytes() != 0 || sim_get(data_serial, "waiting_reads") != 1; ++tries) {
            ASSERT_LT(tries, 4000) << "the reader never took the queued blocks";
            std::this_thread::sleep_for(5ms);
        }
    }
};

struct Pause {
    const char* what;
    List list;
    double blocks;      // the module makes this many while nobody reads
    bool drop_knob;     // the FIFO loses the first block that has to wait
    double dropped;     // blocks the module loses; -1: all beyond queue and FIFO
};

TEST_F(Weno9Lagging, a_pause_beyond_queue_and_fifo_ends_with_104_after_exactly_the_frames_read_before_it) {
    for (const Pause& pause : std::vector<Pause>{
             {"3 inputs, 300 ms", three_inputs, 1400, false, -1},
             {"4 inputs, 300 ms", four_inputs, 1875, false, -1},
             {"3 inputs, the FIFO loses one block", three_inputs, 1030, true, 1},
             {"4 inputs, the FIFO loses one block", four_inputs, 1030, true, 1},
         }) {
        SCOPED_TRACE(pause.what);
        const size_t width = pause.list.size();
        const unsigned int handle = start_run(pause.list);
        run_and_catch_up(width, 100);
        if (HasFatalFailure()) return;
        const double before = model("blocks_produced");
        if (pause.drop_knob) set_model("drop_block", before + queue_blocks);
        set_model("advance_us", time_of_blocks(pause.blocks + 0.5, width));
        const double made = model("blocks_produced") - before;
        ASSERT_GE(made, pause.blocks);
        const double expected_dropped = pause.dropped >= 0 ? pause.dropped : made - queue_blocks - fifo_blocks;
        ASSERT_GT(expected_dropped, 0);

        int result = 0;
        const std::vector<zk_u32> samples = drain_buffer(handle, size_t(1) << 30, 20s, 1 << 16, false, &result);
        EXPECT_EQ(result, 9104);
        EXPECT_EQ(Zk_Stop_Acquisition(handle), 37104);

        // Every block the host read came before the gap, and all of them
        // reach the buffer in whole frames; the first frame is never handed out.
        const HostReads reads = host_reads(width);
        EXPECT_TRUE(reads.whole_pieces);
        const double blocks_read = reads.bytes / block_bytes;
        EXPECT_GE(blocks_read, before);
        EXPECT_LE(blocks_read, before + queue_blocks);
        const size_t frames_read = size_t(blocks_read) * 512 / width;
        ASSERT_EQ(samples.size(), (frames_read - 1) * width);
        expect_frames(samples, pause.list, 1);
        EXPECT_EQ(model("blocks_dropped"), expected_dropped);
        Zk_Close_Driver(handle);
    }
}

TEST_F(Weno9Lagging, a_pause_the_queue_absorbs_loses_nothing) {
    for (const List& list : {three_inputs, four_inputs}) {
        SCOPED_TRACE(list.size());
        const size_t width = list.size();
        const unsigned int handle = start_run(list);
        run_and_catch_up(width, 100);
        if (HasFatalFailure()) return;
        // Just under what the queue holds: 150 ms with four inputs.
        set_model("advance_us", time_of_blocks(queue_blocks - 2, width));
        const double made = model("blocks_produced");
        const size_t wanted = (size_t(made) * 512 / width - 1) * width;
        std::vector<zk_u32> samples;
        for (int tries = 0; samples.size() < wanted; ++tries) {
            ASSERT_LT(tries, 4000) << samples.size() << " of " << wanted << " samples";
            int received = 0;
            std::vector<zk_u32> part(1 << 16);
            ASSERT_EQ(Zk_Get_Buffer_Data(handle, part.data(), static_cast<zk_u32>(part.size()), &received), 0);
            samples.insert(samples.end(), part.begin(), part.begin() + received);
            // Once the reader has caught up, later blocks push the last ring out.
            if (received == 0 && queued_bytes() == 0) set_model("advance_us", 1000);
            if (received == 0) std::this_thread::sleep_for(1ms);
        }
        expect_frames(samples, list, 1);
        EXPECT_EQ(model("blocks_dropped"), 0);
        EXPECT_TRUE(host_reads(width).whole_pieces);
        stop_waiting_reader(handle);
        Zk_Close_Driver(handle);
    }
}

// A process that shares this one's open files while it lives, as one forked
// by a program that holds the module open (a helper, a busy load) does.
class ForkedProcess {
public:
    ForkedProcess() : pid_(fork()) {
        if (pid_ == 0)
            for (;;) pause(); // only the signal of the destructor ends it
    }
    ~ForkedProcess() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    ForkedProcess(const ForkedProcess&) = delete;
    ForkedProcess& operator=(const ForkedProcess&) = delete;
    bool started() const { return pid_ > 0; }

private:
    pid_t pid_;
};

// How a run ends while the module streams on; the handle stays open.
struct RunEnd {
    const char* what;
    double timeout_scale;  // of the first run
    bool catch_up_first;   // the first run delivers blocks before it ends
    void (*end)(size_t channels);
    int stop_code;         // of the stop after the end
};

TEST_F(Weno9Lagging, the_same_handle_runs_again_after_a_run_that_ended_well_or_with_104) {
    const std::vector<RunEnd> ends = {
        {"the reader stops the run", 20, true, nullptr, 0},
        {"the host's queue and the module's FIFO overflow", 20, true,
         [](size_t channels) {
             set_model("advance_us", time_of_blocks(queue_blocks + fifo_blocks + 200, channels));
         },
         37104},
        // The module makes nothing: the first read waits out its time-out.
        {"a read ends short at its time-out", 0.25, false, [](size_t) {}, 37104},
        {"a read of the data interface fails", 20, true,
         [](size_t channels) {
             ASSERT_EQ(zk_sim_fail("FT_Read", data_serial.c_str(), 1, FT_IO_ERROR), ZK_SIM_OK) << zk_sim_refusal();
             // The waiting read takes these; the next one fails.
             set_model("advance_us", time_of_blocks(10, channels));
         },
         37104},
    };
    for (const bool forked : {false, true})
        for (const RunEnd& end : ends) {
            SCOPED_TRACE(std::string(end.what) + (forked ? ", a forked process shares the open module" : ""));
            const size_t width = four_inputs.size();
            const unsigned int handle = start_run(four_inputs, end.timeout_scale);
            std::optional<ForkedProcess> sharer;
            if (forked) {
                ASSERT_TRUE(sharer.emplace().started());
            }
            if (end.catch_up_first) run_and_catch_up(width, 100);
            if (HasFatalFailure()) return;
            if (end.end) {
                end.end(width);
                if (HasFatalFailure()) return;
                int result = 0;
                drain_buffer(handle, size_t(1) << 30, 60s, 1 << 16, false, &result);
                EXPECT_EQ(result, 9104);
                EXPECT_EQ(Zk_Stop_Acquisition(handle), end.stop_code);
                ASSERT_EQ(zk_sim_clear_failures(), ZK_SIM_OK);
            } else {
                stop_waiting_reader(handle);
            }
            EXPECT_EQ(model("streaming"), 0);

            run_again(handle, four_inputs);
            if (HasFatalFailure()) return;
            stop_waiting_reader(handle);
            EXPECT_EQ(Zk_Close_Driver(handle), 0);
        }
}

} // namespace
