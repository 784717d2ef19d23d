// How the timer-paced body of the MRH and MRK-4262 cards tells from the clock
// that ticks were lost on the card: each case a run of reads at given times.
// The card loses a tick only when the next expiry comes before the
// acknowledge of the one pending.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "devices/pci/pci_timer.h"

namespace {

struct Read {
    enum Kind { start, quiet, tick } kind;
    double us;           // start: the timer's start; quiet: the start of a read that found none;
                         // tick: the end of the read that found one
    double acked_us;     // tick: the end of its acknowledge
    zk_u32 period_ms;    // start, tick: the period register then
    uint64_t lost;       // tick: what the watch says
};

Read started(double us, zk_u32 period_ms = 1) { return {Read::start, us, 0, period_ms, 0}; }
Read none(double us) { return {Read::quiet, us, 0, 0, 0}; }
// A tick acknowledged as soon as it was seen.
Read tick(double us, uint64_t lost = 0, zk_u32 period_ms = 1) { return {Read::tick, us, us, period_ms, lost}; }
Read tick_acked(double us, double acked_us, uint64_t lost, zk_u32 period_ms = 1) {
    return {Read::tick, us, acked_us, period_ms, lost};
}

struct Case {
    const char* name;
    std::vector<Read> reads;
};

int64_t ns(double us) { return int64_t(std::llround(us * 1000)); }

// Ticks of a 1 ms timer whose period is scale ms of the host's, each seen
// soon after a read that saw none, then one tick missed.
std::vector<Read> drifting_ticks(int ticks, double scale) {
    std::vector<Read> reads = {started(0)};
    double tick_us = 0;
    for (int k = 1; k <= ticks; ++k) {
        tick_us = 1000 * scale * k;
        const double delay = 5 + (k * 7919) % 41;
        reads.push_back(none(tick_us - 50 + delay));
        reads.push_back(tick(tick_us + delay));
    }
    reads.push_back(tick(tick_us + 2000 * scale + 5, 1));
    return reads;
}

// Ticks looked for from lead periods before them, seen late periods after.
const std::vector<std::pair<double, double>> seen_late = {{0.3, 0},    {0.005, 0.83}, {0.1, 0},     {0.005, 0.97},
                                                          {0.02, 0},   {0.005, 0.99}, {0.005, 0.5}};

// Ticks of a 1 ms timer started at 0 whose period is scale ms of the host's:
// tick k is looked for from lead periods before it and seen late periods
// after it, acknowledged at once.
std::vector<Read> late_ticks(const std::vector<std::pair<double, double>>& lead_and_late, double scale) {
    std::vector<Read> reads = {started(0)};
    for (size_t k = 1; k <= lead_and_late.size(); ++k) {
        const auto [lead, late] = lead_and_late[k - 1];
        const double at = 1000 * scale * double(k);
        reads.push_back(none(at - 1000 * scale * lead));
        reads.push_back(tick(at + 1000 * scale * late));
    }
    return reads;
}

TEST(TickWatch, tells_the_ticks_lost_from_the_times_of_the_reads) {
    const Case cases[] = {
        {"a busy poll on time",
         {started(0), none(999), tick(1001), none(1999), tick(2002), none(2998), tick(3001)}},
        {"a body off the processor for three periods",
         {started(0), none(999), tick(1001), none(1100), tick(4300, 2)}},
        // Tick 2 seen 0.6 periods late; then ticks 3 and 4 merge and are seen
        // only 1.45 periods after it: the grid of tick 1 still counts them.
        {"a late tick, then a merge less than 1.5 periods after it",
         {started(0), none(999), tick(1001), tick(2600), tick(4050, 1)}},
        {"a tick seen more than half a period late",
         {started(0), none(950), tick(1010), none(1950), tick(2010), tick(3560), none(3950), tick(4005),
          tick(6100, 1)}},
        // The card's clock runs 100 ppm fast of the host's for 2000 ticks,
        // read 5 to 45 us after each tick: the grid follows it.
        {"a card clock a little fast", drifting_ticks(2000, 0.9999)},
        // Reads that found none up to just before each tick: however late a
        // tick is seen, it was acknowledged before the next could come. The
        // sightings lie 1.53 periods apart, and a tick seen 0.97 periods
        // late lies past a grid a quarter period early.
        {"ticks seen late but acknowledged in time",
         late_ticks(seen_late, 1)},
        {"ticks seen late on a card clock 200 ppm fast",
         late_ticks(seen_late, 1 / 1.0002)},
        {"ticks seen late on a card clock 200 ppm slow",
         late_ticks(seen_late, 1.0002)},
        // No read between: only the grid of the earlier ticks tells.
        {"a tick seen late after a body off the processor since the previous one",
         {started(0), none(999), tick(1000), tick(2900), none(2999), tick(3000), tick(4950)}},
        // The next expiry comes between the sighting and the acknowledge.
        {"an acknowledge after the next expiry",
         {started(0), none(999), tick(1000), none(1999), tick_acked(2000, 3000, 1)}},
        {"an acknowledge after the next expiry on a card clock 200 ppm fast",
         {started(0), none(999.8), tick(999.8), none(1999.6), tick_acked(1999.6, 2999.4, 1)}},
        {"an acknowledge three expiries late", {started(0), none(999), tick(1000), none(1999), tick_acked(2001, 5000, 3)}},
        {"an acknowledge just before the next expiry",
         {started(0), none(999), tick(1000), none(1990), tick_acked(2000, 2980, 0)}},
        // A period exactly on the card's clock: the timer's start pins the grid.
        {"ticks seen at whole periods",
         {started(0, 10), none(0), tick(10000, 0, 10), none(10000), tick(20000, 0, 10), none(20000),
          tick(70000, 4, 10)}},
        // A read that found none a period after the previous tick's sighting:
        // another acknowledge took the tick between.
        {"a tick taken by another acknowledge",
         {started(0), none(999), tick(1000), none(2100), none(2999), tick(3000, 1)}},
        {"a new period starts afresh",
         {started(0), tick(1000), tick(2000), tick(12000, 0, 10), none(21990), tick(22000, 0, 10), tick(52000, 2, 10)}},
        {"a stopped timer judges nothing", {started(0), tick(1000), tick(9000, 0, 0), tick(99000, 0, 0)}},
        // A status bit set otherwise than by the timer, where the grid has
        // no tick: the reads alone judge it.
        {"a timer bit before the grid has room for a tick",
         {started(0), none(0), tick(0), none(0), tick(0), none(0), tick(1000), none(1000), tick(2000)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TickWatch watch;
        for (size_t i = 0; i < c.reads.size(); ++i) {
            const Read& r = c.reads[i];
            switch (r.kind) {
            case Read::start:
                watch.started(ns(r.us), r.period_ms);
                break;
            case Read::quiet:
                watch.quiet(ns(r.us));
                break;
            case Read::tick:
                EXPECT_EQ(watch.taken(ns(r.us), ns(r.acked_us), r.period_ms), r.lost)
                    << "read " << i << " at " << r.us << " us";
                break;
            }
        }
    }
}

} // namespace
