// How the timer-paced body of the MRH and MRK-4262 cards tells from the clock
// that ticks merged on the card: each case a run of reads at given times.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "devices/pci/pci_timer.h"

namespace {

struct Read {
    bool saw_tick;     // false: a read that found none pending, begun at us
    double us;         // true: a read that found a tick, ended at us
    zk_u32 period_ms;  // the period register then
    uint64_t merged;   // what the watch says for a tick
};

struct Case {
    const char* name;
    std::vector<Read> reads;
};

int64_t ns(double us) { return int64_t(std::llround(us * 1000)); }

// Ticks of a 1 ms timer whose period is scale ms of the host's, each seen
// soon after a read that saw none, then one tick missed.
std::vector<Read> drifting_ticks(int ticks, double scale) {
    std::vector<Read> reads;
    double tick_us = 0;
    for (int k = 1; k <= ticks; ++k) {
        tick_us = 1000 * scale * k;
        const double delay = 5 + (k * 7919) % 41;
        reads.push_back({false, tick_us - 50 + delay, 1, 0});
        reads.push_back({true, tick_us + delay, 1, 0});
    }
    reads.push_back({true, tick_us + 2000 * scale + 5, 1, 1});
    return reads;
}

TEST(TickWatch, tells_the_ticks_that_merged_from_the_times_of_the_reads) {
    const Case cases[] = {
        {"a busy poll on time",
         {{false, 999, 1, 0}, {true, 1001, 1, 0}, {false, 1999, 1, 0}, {true, 2002, 1, 0}, {false, 2998, 1, 0},
          {true, 3001, 1, 0}}},
        {"a body off the processor for three periods",
         {{false, 999, 1, 0}, {true, 1001, 1, 0}, {false, 1100, 1, 0}, {true, 4300, 1, 2}}},
        // Tick 2 seen 0.6 periods late; then ticks 3 and 4 merge and are seen
        // only 1.45 periods after it: the grid of tick 1 still counts them.
        {"a late tick, then a merge less than 1.5 periods after it",
         {{false, 999, 1, 0}, {true, 1001, 1, 0}, {true, 2600, 1, 0}, {true, 4050, 1, 1}}},
        // The body sleeps between reads: windows of 60 us pin the grid, and a
        // tick seen 0.56 periods late, 1.55 periods after the one before, is
        // no loss.
        {"a tick seen more than half a period late",
         {{false, 950, 1, 0}, {true, 1010, 1, 0}, {false, 1950, 1, 0}, {true, 2010, 1, 0}, {true, 3560, 1, 0},
          {false, 3950, 1, 0}, {true, 4005, 1, 0}, {true, 6100, 1, 1}}},
        // The card's clock runs 100 ppm fast of the host's for 2000 ticks,
        // read 5 to 45 us after each tick: the grid follows it.
        {"a card clock a little fast", drifting_ticks(2000, 0.9999)},
        // A clock that moves in whole periods (a test's card clock): no grid,
        // ticks more than 1.5 periods apart had ticks between them.
        {"ticks seen at whole periods",
         {{false, 0, 10, 0}, {true, 10000, 10, 0}, {false, 10000, 10, 0}, {true, 20000, 10, 0},
          {false, 20000, 10, 0}, {true, 70000, 10, 4}}},
        {"jitter below half a period without a grid",
         {{true, 1000, 1, 0}, {true, 2400, 1, 0}, {true, 3000, 1, 0}, {true, 4490, 1, 0}, {true, 6000, 1, 1}}},
        {"a new period starts afresh",
         {{true, 1000, 1, 0}, {true, 2000, 1, 0}, {true, 12000, 10, 0}, {true, 22000, 10, 0}, {true, 52000, 10, 2}}},
        {"a stopped timer judges nothing", {{true, 1000, 1, 0}, {true, 9000, 0, 0}, {true, 99000, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TickWatch watch;
        for (size_t i = 0; i < c.reads.size(); ++i) {
            const Read& r = c.reads[i];
            if (!r.saw_tick) watch.quiet(ns(r.us));
            else EXPECT_EQ(watch.taken(ns(r.us), r.period_ms), r.merged) << "read " << i << " at " << r.us << " us";
        }
    }
}

} // namespace
