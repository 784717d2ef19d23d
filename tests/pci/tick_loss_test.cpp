// Timer-paced runs of the MRH and MRK-4262 cards at 1 kHz on a card clock
// the test moves: a tick seen late but acknowledged before the next expiry is
// no loss, whenever the body saw it and whatever the card clock's drift; a
// next expiry before the acknowledge ends the run with 104 after exactly the
// frames before it, and the driver reports as many lost ticks as the card
// merged.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "core/channel_codes.h"
#include "support/error_code.h"
#include "support/virtual_card_test.h"
#include "support/wait_until.h"

namespace {

constexpr double period_us = 1000; // the timer at 1 kHz
constexpr int timer_bit = 0x10;

struct Family {
    const char* name;
    zk_u32 device_id;
    zk_u32 port;     // the input port listed: its pins carry the tick index
    int port_shift;  // the pins read (port << shift) | (tick & (1 << shift) - 1)
};
const Family families[] = {
    {"MRH-4553C", 0x302, 3, 5},
    {"MRK-4262C", 0x214, 1, 6},
};

// The card's clock against the host's the driver judges by.
struct Drift {
    const char* name;
    double host_per_card;
};
const Drift drifts[] = {{"the card's clock", 1}, {"200 ppm fast", 1 / 1.0002}, {"200 ppm slow", 1.0002}};

class TickLoss : public VirtualCardTest {
protected:
    // The family's card on a manual clock whose ticks the driver judges by
    // the card's clock at drift; its list is the port and the timer at 1 kHz.
    unsigned int prepare(const Family& family, const Drift& drift) {
        family_ = family;
        install({{family.device_id, "a", "signal: self-describing, manual_clock: 1"}});
        const unsigned int handle = open("a");
        judge_ticks_by(handle, card(), drift.host_per_card);
        return handle;
    }

    // A timed start; the timer starts now, its first tick a period on.
    ::testing::AssertionResult start(unsigned int handle) {
        for (int code : configure_channels(handle, {{channel_code::port_code(family_.port), 0}, {channel_code::timer, 0}}))
            if (code != 0) return ::testing::AssertionFailure() << "channel refused: " << code;
        if (timing(handle, 1000) != 1000) return ::testing::AssertionFailure() << "not 1 kHz";
        if (const int code = Zk_Start_Acquisition(handle, 2); code != 0)
            return ::testing::AssertionFailure() << "Zk_Start_Acquisition: " << code;
        next_tick_us_ = model("card_time_us") + period_us;
        ticks_ = 0;
        merged_before_ = model("missed_ticks");
        if (!wait_until([&] { return int(model("mask")) == timer_bit; }, "the body's enable"))
            return ::testing::AssertionFailure() << "no body";
        return ::testing::AssertionSuccess();
    }

    // Until the body has read the status count more times from now.
    bool reads(int count) {
        const double start = model("status_reads");
        return wait_until([&] { return model("status_reads") >= start + count; }, "reads of the status");
    }
    // The card's clock moved to card time at_us.
    void move_to(double at_us) { set_model("advance_us", at_us - model("card_time_us")); }

    // The next tick: the body finds none lead periods before it, then the
    // clock jumps to late periods after it, where the body sees it. First
    // the body has taken the previous tick and looked again after its
    // acknowledge; of the two reads after the first jump, the second began
    // there.
    void look_for_next_tick(double lead, double late) {
        ASSERT_TRUE(wait_until([&] { return !(int(model("pending")) & timer_bit); }, "the acknowledge"));
        ASSERT_TRUE(reads(1));
        move_to(next_tick_us_ - lead * period_us);
        ASSERT_TRUE(reads(2));
        move_to(next_tick_us_ + late * period_us);
        next_tick_us_ += period_us;
        ++ticks_;
    }

    // The tick index a frame carries, or -1 for a frame of another port.
    int tick_of(const zk_u32* frame) const {
        if (int(frame[0] >> family_.port_shift) != int(family_.port)) return -1;
        return int(frame[0] & ((1u << family_.port_shift) - 1));
    }
    // Whether samples are the frames of ticks first to last in order.
    ::testing::AssertionResult ticks_in_order(const std::vector<zk_u32>& samples, int first, int last) const {
        if (samples.size() != size_t(2 * (last - first + 1)))
            return ::testing::AssertionFailure() << samples.size() / 2 << " frames, expected ticks " << first
                                                 << " to " << last;
        for (int k = first; k <= last; ++k) {
            const zk_u32* frame = &samples[size_t(2 * (k - first))];
            if (tick_of(frame) != k || frame[1] != 1)
                return ::testing::AssertionFailure() << "frame " << k - first << ": " << frame[0] << ", " << frame[1]
                                                     << "; expected tick " << k;
        }
        return ::testing::AssertionSuccess();
    }
    // Takes the buffer until the frame of tick k is in samples.
    bool frame_of(unsigned int handle, std::vector<zk_u32>& samples, int k) {
        return take_until(
            handle, samples,
            [&] { return samples.size() >= 2 && tick_of(&samples[samples.size() - 2]) >= k; }, "a tick's frame");
    }

    Family family_{};
    double next_tick_us_ = 0;
    int ticks_ = 0;
    double merged_before_ = 0;
};

// The timer starts afresh with every run, so each row is a run of its own:
// tick 1 seen on time (its frame, the first, is dropped at the start), tick
// 2 late, tick 3 on time. Before the grid is pinned, tick 1 was looked for
// 0.3 periods before it; once pinned, a quarter period before, a grid that
// lies a quarter period early.
TEST_F(TickLoss, a_tick_seen_late_but_acknowledged_before_the_next_expiry_is_no_loss) {
    const double lates[] = {0.5, 0.75, 0.9, 0.97, 0.99};
    const std::pair<const char*, double> pinnings[] = {{"before the grid is pinned", 0.3},
                                                       {"after the grid is pinned", 0.25}};
    for (const Family& family : families)
        for (const Drift& drift : drifts) {
            SCOPED_TRACE(std::string(family.name) + " on a card clock " + drift.name);
            const unsigned int handle = prepare(family, drift);
            for (const auto& [pinning, first_lead] : pinnings)
                for (const double late : lates) {
                    SCOPED_TRACE(std::string(pinning) + ", tick 2 seen " + std::to_string(late) + " periods late");
                    ASSERT_TRUE(start(handle));
                    std::vector<zk_u32> samples;
                    look_for_next_tick(first_lead, 0);
                    look_for_next_tick(0.005, late);
                    ASSERT_TRUE(frame_of(handle, samples, 2));
                    look_for_next_tick(std::min(0.3, (1 - late) / 2), 0);
                    ASSERT_TRUE(frame_of(handle, samples, 3));
                    EXPECT_TRUE(ticks_in_order(samples, 2, 3));
                    EXPECT_EQ(model("missed_ticks") - merged_before_, 0);
                    EXPECT_EQ(ticks_lost(handle), 0);
                    EXPECT_EQ(Zk_Stop_Acquisition(handle), 0);
                }
            EXPECT_EQ(Zk_Close_Driver(handle), 0);
        }
}

// Tick 3 is seen late periods after it, but the acknowledge reaches the card
// only after merged more expiries (and a part of a period beyond): the card
// merges them into it, and the run ends with 104 after the frame of tick 2,
// the last before the gap (tick 1's, the first, is dropped at the start).
TEST_F(TickLoss, a_next_expiry_before_the_acknowledge_ends_the_run_after_the_frames_before_it) {
    struct Row {
        double late;   // when tick 3 is seen, in periods after it
        int merged;    // expiries before the acknowledge reaches the card
        double beyond; // and how far past the last of them, in periods
    };
    const Row rows[] = {{0, 1, 0}, {0.5, 1, 0.2}, {0.97, 2, 0.01}, {0.3, 3, 0.5}};
    for (const Family& family : families)
        for (const Drift& drift : drifts) {
            SCOPED_TRACE(std::string(family.name) + " on a card clock " + drift.name);
            const unsigned int handle = prepare(family, drift);
            for (const Row& row : rows) {
                SCOPED_TRACE("seen " + std::to_string(row.late) + " periods late, acknowledged after " +
                             std::to_string(row.merged) + " more expiries");
                ASSERT_TRUE(start(handle));
                std::vector<zk_u32> samples;
                look_for_next_tick(0.3, 0);
                look_for_next_tick(0.3, 0);
                ASSERT_TRUE(frame_of(handle, samples, 2));
                // The body's acknowledge of tick 3 waits until released.
                set_model("stall_ms", 60000);
                set_model("stall_count", 1);
                const double tick_3 = next_tick_us_;
                look_for_next_tick(0.005, row.late);
                ASSERT_TRUE(wait_until([&] { return model("stall_count") == 0; }, "the held acknowledge"));
                move_to(tick_3 + (row.merged + row.beyond) * period_us);
                set_model("stall_release", 1);
                const int code = buffered_until_failure(handle, samples, [&](const std::vector<zk_u32>& kept) {
                    return kept.size() >= 2 && tick_of(&kept[kept.size() - 2]) > 2;
                });
                EXPECT_EQ(code, code_of("Zk_Get_Buffer_Data", 104));
                EXPECT_TRUE(ticks_in_order(samples, 2, 2));
                EXPECT_EQ(model("missed_ticks") - merged_before_, row.merged);
                EXPECT_EQ(ticks_lost(handle), model("missed_ticks") - merged_before_);
                EXPECT_EQ(Zk_Stop_Acquisition(handle), code_of("Zk_Stop_Acquisition", 104));
            }
            EXPECT_EQ(Zk_Close_Driver(handle), 0);
        }
}

} // namespace
