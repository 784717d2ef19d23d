// An overrun of the paged sample memory on a card clock the test moves: the
// driver hands out exactly the scans before the first one the MPU wrote over
// and then reports error 104, and the virtual card's own counts agree.
#include <cmath>
#include <optional>
#include <string>

#include "devices/pci/mrv/mrv_overrun.h"
#include "mrv_fixture.h"

namespace {

using MrvLoss = MrvTest;

constexpr double address_low_byte = 528;
constexpr double page_window = 1024;

// A 256-byte card at 100 scans a second. The driver is held up, either as
// it reads the MPU's address or inside its copy, at the low byte of one
// word of scan `held_scan` (0: at the address), until the test lets it go.
// While it waits the card runs `scans` more scans on its own clock, longer
// than the memory lasts. The driver judges how far the MPU can have come by
// that clock, so outside the hold, where it stands still, a late driver
// thread finds nothing written over.
TEST_F(MrvLoss, an_overrun_hands_out_exactly_the_scans_before_the_first_one_written_over) {
    struct Case {
        const char* what;
        std::vector<Channel> list;
        int held_scan;  // 0: the hold is at the address's low byte
        int held_word;  // word of the held scan whose low byte waits
        int scans;      // run by the card during the hold
    };
    const Case cases[] = {
        {"one word a scan, at the address: one scan past a lap", {input(7)}, 0, 0, 129},
        {"one word a scan, at the address: two laps exactly", {input(7)}, 0, 0, 256},
        {"one word a scan, at the address: more than two laps", {input(7)}, 0, 0, 300},
        {"two words a scan, at the address: one scan past a lap", {input(7), counter(0, 9)}, 0, 0, 65},
        {"one word a scan, inside the copy", {input(7)}, 25, 0, 300},
        {"two words a scan, inside the copy, at a scan's first word", {input(3), counter(1)}, 25, 0, 100},
        {"two words a scan, inside the copy, at a scan's second word", {input(3), counter(1)}, 25, 1, 100},
        {"two words a scan, inside the copy, across a page's end", {input(3), counter(1)}, 63, 1, 200},
    };
    const double period_us = 10000;
    constexpr double memory_words = 128;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const double width = double(c.list.size());
        install({{0x141, "a", "signal: self-describing, manual_clock: 1, init_time_us: 0"}});
        const unsigned int handle = open("a");
        judge_overrun_by_card(handle);
        for (int code : configure(handle, c.list)) ASSERT_EQ(code, 0);
        timing(handle, 100);
        ASSERT_EQ(Zk_Start_Acquisition(handle, 2), 0);
        set_model("advance_us", 20 * period_us);
        const double before = model("run_scans");
        ASSERT_EQ(before, 20);
        // Everything the card wrote so far, but scan 0 (the first frame is dropped).
        std::vector<zk_u32> samples = collect(handle, size_t((before - 1) * width));
        ASSERT_EQ(double(samples.size()), (before - 1) * width);
        EXPECT_EQ(model("first_lost_scan"), -1);

        // The first word the MPU writes over unread: the first the driver
        // did not read.
        double first_lost = before;
        if (c.held_scan > 0) {
            const double held_byte = double(c.held_scan) * 2 * width + 2 * c.held_word;
            set_model("stall_offset", page_window + 4 * held_byte);
            first_lost = c.held_scan;
            // The driver copies up to the held word in one pass.
            set_model("stall_ms", 60000);
            set_model("stall_count", 1);
            set_model("advance_us", (c.held_scan + 5 - before) * period_us);
        } else {
            set_model("stall_offset", address_low_byte);
            set_model("stall_ms", 60000);
            set_model("stall_count", 1);
        }
        await_model("stall_count", 0); // the driver waits ahead of its read
        // Words written and not yet read when the driver stopped reading.
        const double address = model("address");
        const double held_at = c.held_scan > 0 ? double(c.held_scan) * 2 * width + 2 * c.held_word : address;
        const double unread = double((int(address) - int(held_at) + 256) % 256) / 2;
        const double scans_at_hold = model("run_scans");
        set_model("advance_us", c.scans * period_us);
        const double written = (model("run_scans") - scans_at_hold) * width;
        set_model("stall_release", 1);
        ASSERT_GE(written, memory_words);

        EXPECT_EQ(drain_until_failure(handle, samples), 9104);
        EXPECT_EQ(model("first_lost_scan"), first_lost);
        EXPECT_EQ(double(samples.size()) / width, model("first_lost_scan") - 1);
        EXPECT_TRUE(frames_in_order(samples, c.list));
        // Every word the card wrote during the hold went over one not read,
        // but those that filled the memory's free places.
        EXPECT_EQ(model("lost_words"), written - (memory_words - unread));
        int count = 0;
        EXPECT_EQ(Zk_Get_Buffer_Status(handle, &count), 10104);
        EXPECT_EQ(Zk_Stop_Acquisition(handle), 37104);
        EXPECT_EQ(Zk_Close_Driver(handle), 0);
    }
}

// Runs the hold tests compare: on the 256-byte cards a scan that fills the
// memory's 128 words exactly (four inputs at 2 kHz: a lap of 32 scans in
// 16 ms) and one that does not (three words at the card's fastest: 42 2/3
// scans in 12.8 ms); on the 64 KiB cards four inputs at 25 kHz (8192 scans
// in 327.68 ms). No list takes a delay, so each entry takes the card's entry
// time, and each ends as a scan's word is written.
struct HeldRun {
    const char* what;
    zk_u32 device_id;
    std::vector<Channel> list;
    double frequency; // asked; the card's fastest for the list when above it
    double entry_us;
};

const HeldRun four_at_2khz{"4257AL, four inputs at 2 kHz", 0x143, {input(0), input(1), input(2), input(3)}, 2000, 100};
const HeldRun three_at_most{"4657AL, three words at its fastest", 0x141, {input(5), input(6), counter(0)}, 1e6, 100};
const HeldRun four_at_25khz{"4267AL, four inputs at 25 kHz", 0x147, {input(0), input(1), input(2), input(3)}, 25000, 10};

// A hold of the driver and what comes of it.
struct Hold {
    const HeldRun& run;
    const char* what;
    double hold_us; // the card's run while the driver waits
    bool fails;     // the run ends with 104
    double lost_words;
};

// The first word of scan 20 is the first the driver has not read; the card
// writes it 1 us after the driver last looked. The driver is held up at one
// card access while the card runs on, on a clock the test moves and the
// driver judges by. A run that goes on hands out every scan the card wrote; a
// run that fails hands out scans 1 to 19, and any word the card wrote over
// is the first of scan 20 (at most one: the MPU stops as the run ends).
class MrvHolds : public MrvLoss {
protected:
    static constexpr double first_unread_scan = 20;

    // held_cell: the page-window cell whose access waits.
    void hold(const Hold& h, double held_cell) {
        SCOPED_TRACE(std::string(h.run.what) + ": " + h.what);
        const double width = double(h.run.list.size());
        install({{h.run.device_id, "a", "signal: self-describing, manual_clock: 1, init_time_us: 0"}});
        const unsigned int handle = open("a");
        judge_overrun_by_card(handle);
        for (int code : configure(handle, h.run.list)) ASSERT_EQ(code, 0);
        // Scan k starts k periods after the mode command; its entries end one
        // after another.
        const double period_us = std::round(1e9 / timing(handle, h.run.frequency)) / 1000;
        const double start_us = model("card_time_us");
        const auto written_at = [&](double word) {
            return start_us + std::floor(word / width) * period_us + (std::fmod(word, width) + 1) * h.run.entry_us;
        };
        ASSERT_EQ(Zk_Start_Acquisition(handle, 2), 0);
        const double first_unread = first_unread_scan * width;
        set_model("advance_us", written_at(first_unread) - 1 - start_us);
        std::vector<zk_u32> samples = collect(handle, size_t((first_unread_scan - 1) * width));
        ASSERT_EQ(double(samples.size()), (first_unread_scan - 1) * width);

        set_model("stall_offset", held_cell);
        set_model("stall_ms", 60000);
        set_model("stall_count", 1);
        if (held_cell != address_low_byte) {
            // The driver sees the first unread word written and copies it.
            set_model("advance_us", 2);
        }
        await_model("stall_count", 0);
        set_model("advance_us", h.hold_us);
        set_model("stall_release", 1);

        if (!h.fails) {
            // Every scan the card finished, but the first.
            const double scans = model("run_scans");
            const std::vector<zk_u32> more = collect(handle, size_t((scans - 1) * width) - samples.size());
            samples.insert(samples.end(), more.begin(), more.end());
            EXPECT_EQ(double(samples.size()), (scans - 1) * width);
            int count = 0;
            EXPECT_EQ(Zk_Get_Buffer_Status(handle, &count), 0);
            EXPECT_EQ(model("first_lost_scan"), -1);
        } else {
            EXPECT_EQ(drain_until_failure(handle, samples), 9104);
            EXPECT_EQ(double(samples.size()) / width, first_unread_scan - 1);
            EXPECT_EQ(model("first_lost_scan"), h.lost_words > 0 ? first_unread_scan : -1);
        }
        EXPECT_TRUE(frames_in_order(samples, h.run.list));
        EXPECT_EQ(model("lost_words"), h.lost_words);
        EXPECT_EQ(Zk_Stop_Acquisition(handle), h.fails ? 37104 : 0);
        EXPECT_EQ(Zk_Close_Driver(handle), 0);
    }
};

// The driver waits as it reads the MPU's address. Up to a memory less one
// word the card wrote nothing over. After a whole memory it has not either,
// but the address reads as before the wait, as if the card had written
// nothing: the driver cannot tell, so the run ends. Then the card writes over
// the first word not read. On the 64 KiB card a card clock 0.1 % fast could
// have come round the memory 328 us sooner, which ends the run earlier.
TEST_F(MrvHolds, a_wait_for_the_address_ends_the_run_only_once_the_card_may_have_come_round_the_memory) {
    const Hold holds[] = {
        {four_at_2khz, "127 words: the last hold that goes on", 15800, false, 0},
        {four_at_2khz, "128 words: a memory that looks unmoved", 15801, true, 0},
        {four_at_2khz, "129 words: the first written over", 16001, true, 1},
        {three_at_most, "127 words: the last hold that goes on", 12700, false, 0},
        {three_at_most, "128 words: a memory that looks unmoved", 12701, true, 0},
        {three_at_most, "129 words: the first written over", 12801, true, 1},
        {four_at_25khz, "32736 words: the last hold that goes on", 327352, false, 0},
        {four_at_25khz, "1 us more: a card clock 0.1 % fast could have come round", 327353, true, 0},
        {four_at_25khz, "32769 words: the first written over", 327681, true, 1},
    };
    for (const Hold& h : holds) hold(h, address_low_byte);
}

// The driver waits as it reads the first word it had not read, after it read
// the address. The card writes over it as the MPU begins the word a memory
// further on, a lap of the memory's time after it: up to the card clock's
// tolerance (0.1 % fast) short of that the run goes on; from there it ends.
TEST_F(MrvHolds, a_wait_for_a_word_ends_the_run_only_within_the_card_clocks_tolerance_of_its_overwriting) {
    const Hold holds[] = {
        {four_at_2khz, "16 ms less 18 us: the last hold that goes on", 15982, false, 0},
        {four_at_2khz, "1 us more: the first that ends", 15983, true, 0},
        {four_at_2khz, "the card writes over the word", 15999, true, 1},
        {three_at_most, "12.8 ms less 15 us: the last hold that goes on", 12785, false, 0},
        {three_at_most, "1 us more: the first that ends", 12786, true, 0},
        {three_at_most, "the card writes over the word", 12799, true, 1},
        {four_at_25khz, "327.68 ms less 330 us: the last hold that goes on", 327350, false, 0},
        {four_at_25khz, "1 us more: the first that ends", 327351, true, 0},
        {four_at_25khz, "the card writes over the word", 327679, true, 1},
    };
    for (const Hold& h : holds) {
        const double first_unread_byte = 2 * first_unread_scan * double(h.run.list.size());
        hold(h, page_window + 4 * std::fmod(first_unread_byte, 256));
    }
}

// The driver's bound on when the MPU can have begun a word, at its edges:
// the same place of a later scan comes whole periods later, every other
// word at least an entry time after the one before, on a card clock up to
// 0.1 % fast.
TEST(MrvOverrunBound, a_word_may_have_begun_once_its_scans_and_entries_could_have_passed) {
    struct Case {
        const char* what;
        double period_us;
        int words_per_scan;
        double elapsed_us;
        int64_t distance; // words past one not begun at the start of elapsed
        bool may;
    };
    const Case cases[] = {
        {"a lap of 32 scans: 16 ms by a clock 0.1 % fast is 15984.016 us", 500, 4, 15984, 128, false},
        {"a lap of 32 scans: just after", 500, 4, 15984.02, 128, true},
        {"three words more: three entries more", 500, 4, 16283.7, 131, false},
        {"three words more: just after", 500, 4, 16283.72, 131, true},
        {"the next word: one entry", 500, 4, 99.8, 1, false},
        {"the next word: just after", 500, 4, 99.91, 1, true},
        {"three words a scan: 42 scans and two entries", 300, 3, 12787.2, 128, false},
        {"three words a scan: just after", 300, 3, 12787.22, 128, true},
        {"the word not begun itself: at once", 500, 4, 0, 0, true},
        {"a word before it: at once", 500, 4, 0, -3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const MrvOverrunBound bound{c.period_us * 1e-6, 100e-6, c.words_per_scan, 128};
        EXPECT_EQ(bound.may_have_begun(c.elapsed_us * 1e-6, c.distance), c.may);
    }
}

// The watch over one pass on the 64 KiB card, four words a scan at 25 kHz,
// by a clock the test sets: the card clock's tolerance over a lap is worth 33
// words, so a wait of a lap less one word is one the last sight before it
// cannot vouch for. The address the pass read after the wait can: the
// words the MPU still had to write before the first one not read. And a
// sight taken before a wait for the address, which says little, does not
// replace a better one.
TEST(MrvOverrunWatch, a_word_is_given_up_only_if_every_sight_of_the_mpu_allows_it) {
    int64_t now_us = 0;
    MrvOverrunWatch watch;
    watch.bound = {40e-6, 10e-6, 4, 32768};
    watch.clock = [&] { return now_us * 1000; };
    struct Case {
        const char* what;
        MrvSighting believed;             // times in microseconds
        std::optional<MrvSighting> fresh;
        int64_t now_us;
        bool overwritten; // the first word not read, the run's word 0
    };
    const Case cases[] = {
        {"a lap less one word after the believed sight alone", {0, 0}, std::nullopt, 327661, true},
        {"the same with the address read after the wait", {0, 0}, MrvSighting{327661, 32767}, 327661, false},
        {"one entry time after that address", {0, 0}, MrvSighting{327661, 32767}, 327671, true},
        {"the address read before the wait", {0, 0}, MrvSighting{0, 32767}, 327661, true},
        {"within the tolerance of the lap, whatever the address", {0, 0}, MrvSighting{0, 100}, 327352, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        watch.believed = {c.believed.time * 1000, c.believed.next};
        watch.fresh = c.fresh ? std::optional(MrvSighting{c.fresh->time * 1000, c.fresh->next}) : std::nullopt;
        watch.from = 0;
        now_us = c.now_us;
        EXPECT_EQ(watch.overwritten(0), c.overwritten);
    }

    struct Settling {
        const char* what;
        MrvSighting fresh; // after the believed sight {0, 0}; times in microseconds
        bool taken;
    };
    const Settling settlings[] = {
        {"an address read before a wait of 127 words", {0, 127}, false},
        {"an address read after it", {5080, 127}, true},
        {"an address read as the MPU stood still", {1000, 0}, true},
        {"an address read as soon as the MPU can reach it", {1269, 127}, true},
    };
    for (const Settling& c : settlings) {
        SCOPED_TRACE(c.what);
        watch.believed = {0, 0};
        watch.fresh = MrvSighting{c.fresh.time * 1000, c.fresh.next};
        watch.settle();
        const MrvSighting kept = c.taken ? c.fresh : MrvSighting{0, 0};
        EXPECT_EQ(watch.believed.time, kept.time * 1000);
        EXPECT_EQ(watch.believed.next, kept.next);
        EXPECT_FALSE(watch.fresh);
    }
}

} // namespace
