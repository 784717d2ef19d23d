// The virtual MRH digital I/O cards: data registers and directions of the four
// cards, the interval timer and interrupt registers, the signals and the wire,
// driven through the register seam on a manual card clock.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "sim_test_support.h"
#include "zorek_outside/ox952.h"
#include "zorek_outside/ox9162.h"

namespace {

// Register offsets as the card's manual gives them.
constexpr uint32_t directions = 128, irq_status = 512, irq_mask = 512, irq_ack = 516, timer_period = 520,
                   irq_enable = 524;
// The timer's bit in the status, mask and acknowledge registers. Offset 512 is read as the status
// and written as the mask.
constexpr uint8_t timer_bit = 0x10;
// Data registers lie 4 bytes apart from offset 0, so register 4 is at offset 16 and register 5 at
// 20.
uint32_t data(unsigned r) { return 4 * r; }

// Device ids of the four cards. The refusal texts name them MRH-4552, MRH-4852, MRH-4553C and
// MRH-4853C.
constexpr uint32_t mrh4552 = 0x101, mrh4852 = 0x102, mrh4553c = 0x302, mrh4853c = 0x304;

// Ids below 0x300 (the 4552 and 4852) go behind an OX9162 and the rest behind an OX952, matching
// the bridge refusals in the fixture test.
bool behind_ox9162(uint32_t device_id) { return device_id < 0x300; }

class MrhModel : public VirtualHardwareTest {
protected:
    // One card at bus 1 slot 1 on a manual clock, opened; no model named, so
    // the device id picks it.
    void load(uint32_t device_id, const std::string& options = "") {
        // manual_clock: 1 is put first unless the caller sets manual_clock itself. Any further
        // options are joined after it with ", ".
        std::string all = options.find("manual_clock") == std::string::npos ? "manual_clock: 1" : "";
        if (!options.empty()) all += (all.empty() ? "" : ", ") + options;
        ox9162_ = behind_ox9162(device_id);
        // card_ is the bridge:bus:slot name that every zk_sim_get and zk_sim_set call below uses
        // for the card.
        card_ = ox9162_ ? "ox9162:1:1" : "ox952:1:1";
        char entry[512];
        std::snprintf(entry, sizeof entry,
                      "settings: {abort_on_violation: false}\n"
                      "cards: [{bridge: %s, device_id: 0x%X, bus: 1, slot: 1, options: {%s}}]",
                      ox9162_ ? "ox9162" : "ox952", device_id, all.c_str());
        // abort_on_violation is off in the entry so a violation is counted, not fatal; TearDown
        // then expects zero of them.
        load_fixture(entry);
        uint32_t count = 0;
        // Only the OX952 path maps the UART window into uart_; behind an OX9162, uart_ stays
        // empty.
        if (ox9162_) {
            ASSERT_EQ(OX9162_CardsInSystem(&count), ZK_CARD_OK);
            ASSERT_EQ(OX9162_Open(0, 1), ZK_CARD_OK) << zk_sim_refusal();
            ASSERT_EQ(OX9162_RegisterAccess(0, ZK_CARD_WINDOW_REGISTERS, &seam_), ZK_CARD_OK) << zk_sim_refusal();
        } else {
            ASSERT_EQ(OX952_CardsInSystem(&count), ZK_CARD_OK);
            ASSERT_EQ(OX952_Open(0, 1), ZK_CARD_OK) << zk_sim_refusal();
            ASSERT_EQ(OX952_RegisterAccess(0, ZK_CARD_WINDOW_REGISTERS, &seam_), ZK_CARD_OK) << zk_sim_refusal();
            ASSERT_EQ(OX952_RegisterAccess(0, ZK_CARD_WINDOW_UART, &uart_), ZK_CARD_OK) << zk_sim_refusal();
        }
    }
    // Skipped when no card was loaded, as in the fixture-refusal test. Otherwise it reports the
    // first violation text, if any, and closes card 0 through its bridge. Tests that load several
    // cards in a loop close each one themselves before the next load.
    void TearDown() override {
        if (!card_.empty()) {
            uint32_t count = 0;
            char first[256] = "";
            EXPECT_EQ(zk_sim_violations(&count, first, sizeof first), ZK_SIM_OK);
            EXPECT_EQ(count, 0u) << first;
            ox9162_ ? OX9162_Close(0) : OX952_Close(0);
        }
        VirtualHardwareTest::TearDown();
    }

    // Reads a byte and writes 32 bits through the seam's function pointers with its context, the
    // way a driver would reach the card's registers.
    uint8_t read(uint32_t offset) { return seam_.read8(seam_.context, offset); }
    void write(uint32_t offset, uint32_t value) { seam_.write32(seam_.context, offset, value); }
    // Sets model keys such as pins:r, raise and the stall knobs. The assert stops the test on a
    // refusal and prints the refusal text.
    void set(const std::string& key, double value) {
        ASSERT_EQ(zk_sim_set(card_.c_str(), key.c_str(), value), ZK_SIM_OK) << key << ": " << zk_sim_refusal();
    }
    double get(const std::string& key) { return model_value(card_.c_str(), key.c_str()); }
    // The manual clock moves only through advance_us, so card time passes exactly as each test
    // asks.
    void run_us(double microseconds) { set("advance_us", microseconds); }
    // A refused request and the start of its text.
    void expect_refused(int result, const std::string& text, const std::string& what) {
        EXPECT_EQ(result, ZK_SIM_REFUSED) << what;
        EXPECT_NE(std::string(zk_sim_refusal()).find(text), std::string::npos) << what << ": " << zk_sim_refusal();
    }

    // seam_ is the register window and uart_ the UART window. card_ stays empty until a load, and
    // ox9162_ picks the bridge whose Close is called.
    ZkRegisterAccess seam_{};
    ZkRegisterAccess uart_{};
    std::string card_;
    bool ox9162_ = true;
};

// period is in ms, and each period write restarts the grid at the moment of the write. Trace:
// expiries fall at 10, 20 and 30 ms. Writing 4 at 35 ms gives the next expiry at 39 ms. Writing 4
// again at 39 ms moves it to 43 ms, not 41 ms. tick_index counts expiries since the last period
// write, and the register reads back what was written.
TEST_F(MrhModel, the_timer_expires_on_a_grid_from_each_period_write_and_0_stops_it) {
    load(mrh4553c);
    struct Step {
        const char* what;
        int period;      // written to 520 first unless -1
        double run_us;   // then the card runs this long
        double expiries; // since the card was created
        double tick_index;
        uint8_t period_read;
    } steps[] = {
        {"10 ms from 0", 10, 9999, 0, 0, 10},
        {"first expiry at 10 ms", -1, 1, 1, 1, 10},
        {"10 ms apart", -1, 25000, 3, 3, 10},         // 35 ms
        {"restart at the write", 4, 3999, 3, 0, 4},   // 38.999 ms
        {"4 ms after the write", -1, 1, 4, 1, 4},     // 39 ms
        {"the same period restarts", 4, 2000, 4, 0, 4}, // written at 39, now 41 ms
        {"grid of the last write", -1, 2000, 5, 1, 4},  // 43 ms
        {"0 stops", 0, 1000000, 5, 0, 0},
        {"the longest period: 255 ms", 255, 255000, 6, 1, 255},
    };
    for (const Step& s : steps) {
        if (s.period >= 0) write(timer_period, uint32_t(s.period));
        run_us(s.run_us);
        EXPECT_EQ(get("expiries"), s.expiries) << s.what;
        EXPECT_EQ(get("tick_index"), s.tick_index) << s.what;
        EXPECT_EQ(read(timer_period), s.period_read) << s.what;
        EXPECT_EQ(get("period"), s.period_read) << s.what;
    }
}

// Each case loads a fresh card. Only a mask holding 0x10 lets the expiry latch into the status,
// and the enable has no effect on it. Reading the status twice shows a read clears nothing.
// Clearing the mask afterwards leaves the pending bit set.
TEST_F(MrhModel, the_mask_gates_what_an_expiry_latches_and_reading_the_status_clears_nothing) {
    const struct {
        uint8_t mask, enable, status;
    } cases[] = {
        {0x00, 0x80, 0x00}, // enabled, but the mask lacks the timer
        {0xEF, 0x80, 0x00}, // every other source
        {0x10, 0x00, 0x10}, // the enable gates nothing in the status
        {0xFF, 0x80, 0x10}, // only the timer expired
    };
    for (const auto& c : cases) {
        load(mrh4552);
        write(irq_mask, c.mask);
        write(irq_enable, c.enable);
        write(timer_period, 1);
        run_us(1000);
        EXPECT_EQ(get("expiries"), 1) << int(c.mask);
        for (int twice = 0; twice < 2; ++twice) EXPECT_EQ(read(irq_status), c.status) << int(c.mask);
        EXPECT_EQ(get("pending"), c.status);
        EXPECT_EQ(get("mask"), c.mask);
        EXPECT_EQ(read(irq_enable), c.enable);
        EXPECT_EQ(get("enable"), c.enable);
        write(irq_mask, 0); // pending bits outlive the mask that let them in
        EXPECT_EQ(read(irq_status), c.status) << int(c.mask);
        OX9162_Close(0);
    }
}

// Starting from mask 0x30, a raise of 0xC1 shares no bit with the mask and changes nothing.
// Acknowledging 0x81 clears nothing, because neither bit is pending. The acknowledge register
// always reads 0. Raises never add to missed_ticks.
TEST_F(MrhModel, acknowledge_clears_the_bits_written_and_raise_latches_where_the_mask_allows) {
    load(mrh4853c);
    write(irq_mask, 0x30);
    struct Step {
        const char* what;
        bool acknowledge; // else raise
        uint8_t bits;
        uint8_t status;
    } steps[] = {
        {"raise inside the mask", false, 0x30, 0x30}, {"raise outside the mask", false, 0xC1, 0x30},
        {"acknowledge one bit", true, 0x20, 0x10},    {"acknowledge what is not pending", true, 0x81, 0x10},
        {"acknowledge the rest", true, 0x10, 0x00},   {"raise again", false, 0x20, 0x20},
        {"acknowledge all", true, 0xFF, 0x00},
    };
    for (const Step& s : steps) {
        if (s.acknowledge) write(irq_ack, s.bits);
        else set("raise", s.bits);
        EXPECT_EQ(read(irq_status), s.status) << s.what;
        EXPECT_EQ(read(irq_ack), 0) << s.what;
    }
    EXPECT_EQ(get("missed_ticks"), 0) << "raises are no expiries";
}

// With a 1 ms period, the run to 3 ms has expiries at 2 and 3 ms finding the tick still pending,
// so 2 are missed. The acknowledge adds them to missed_ticks_taken. The acknowledge at 4 ms clears
// the bit before the 5 ms expiry, so that expiry is no miss. Expiries at 6 and 7 ms bring missed
// to 4, but taken stays 2 until the final acknowledge.
TEST_F(MrhModel, an_expiry_on_a_pending_tick_merges_and_counts_one_missed_tick) {
    load(mrh4852);
    write(irq_mask, timer_bit);
    write(timer_period, 1);
    struct Step {
        double run_us;
        bool acknowledge_after;
        double expiries, missed;
        uint8_t status; // before the acknowledge
        double taken;   // missed ticks an acknowledge has cleared
    } steps[] = {
        {1000, false, 1, 0, 0x10, 0}, {2000, true, 3, 2, 0x10, 2}, {500, false, 3, 2, 0x00, 2},
        {500, true, 4, 2, 0x10, 2},   {1000, false, 5, 2, 0x10, 2}, // acknowledged in time: no miss
        {2000, false, 7, 4, 0x10, 2},                                // merged, not yet taken
        {0, true, 7, 4, 0x10, 4},
    };
    for (const Step& s : steps) {
        run_us(s.run_us);
        EXPECT_EQ(read(irq_status), s.status);
        if (s.acknowledge_after) write(irq_ack, timer_bit);
        EXPECT_EQ(get("expiries"), s.expiries);
        EXPECT_EQ(get("missed_ticks"), s.missed);
        EXPECT_EQ(get("missed_ticks_taken"), s.taken);
    }
}

// The stall knob holds the host's acknowledge (its offset by default) while
// the card runs on: the next expiry finds the tick still pending and merges.
// Reads of the status are counted, other reads are not.
TEST_F(MrhModel, a_held_acknowledge_lands_after_the_card_ran_on_and_status_reads_are_counted) {
    // The data read is left out of the count while the status read adds to it.
    load(mrh4553c);
    EXPECT_EQ(get("stall_offset"), irq_ack);
    write(irq_mask, timer_bit);
    write(timer_period, 1);
    read(data(0));
    read(irq_status);
    EXPECT_EQ(get("status_reads"), 1);
    run_us(1000);
    EXPECT_EQ(read(irq_status), timer_bit);
    EXPECT_EQ(get("status_reads"), 2);
    set("stall_ms", 60000);
    set("stall_count", 1);
    // The acknowledge is held for up to 60 s, so the host thread blocks inside the write. The loop
    // waits until stall_count drops to 0, which shows the write has been caught. The 1 ms run then
    // brings an expiry while the tick is pending, giving one missed tick. The release lets the
    // write land, and join makes sure it finished before the status is read.
    std::thread host([&] { write(irq_ack, timer_bit); });
    while (get("stall_count") != 0) std::this_thread::yield();
    run_us(1000);
    set("stall_release", 1);
    host.join();
    EXPECT_EQ(read(irq_status), 0);
    EXPECT_EQ(get("missed_ticks"), 1);
    EXPECT_EQ(get("missed_ticks_taken"), 1);
}

TEST_F(MrhModel, acknowledge_latencies_are_card_time_from_the_expiry_that_set_the_bit) {
    // The three latency keys are refused while no tick has been acknowledged.
    load(mrh4553c);
    double unused = 0;
    for (const char* key : {"ack_latency_median_us", "ack_latency_p99_us", "ack_latency_max_us"})
        expect_refused(zk_sim_get(card_.c_str(), key, &unused), "no timer tick has been acknowledged", key);
    write(irq_mask, timer_bit);
    // Latencies 5, 10 .. 500 us, acknowledged in a shuffled order.
    for (unsigned k = 0; k < 100; ++k) {
        // Since 37 and 100 share no factor, (k * 37) % 100 takes each value 0..99 once, giving
        // each latency 5..500 exactly once. Each period write restarts the grid, so the expiry
        // falls at 1000 us and the acknowledge comes latency us after it.
        const unsigned latency = 5 * (1 + (k * 37) % 100);
        write(timer_period, 1);
        run_us(1000 + latency);
        write(irq_ack, timer_bit);
    }
    write(timer_period, 0);
    set("raise", timer_bit);
    run_us(2000);
    write(irq_ack, timer_bit); // a raised bit has no expiry to measure from
    write(timer_period, 2);
    run_us(4000);              // merged: measured from the first expiry
    write(irq_ack, timer_bit);
    EXPECT_EQ(get("missed_ticks"), 1);
    // 101 samples: the 100 latencies plus 2000 us from the merged tick. The nearest rank is
    // ceil(0.5 * 101) = 51, which gives 255; ceil(0.99 * 101) = 100 gives 500; the maximum is
    // 2000.
    EXPECT_EQ(get("ack_latency_median_us"), 255); // nearest rank over 101 samples
    EXPECT_EQ(get("ack_latency_p99_us"), 500);
    EXPECT_EQ(get("ack_latency_max_us"), 2000);
}

// Per card and direction register: what each data register is ('i' input,
// 'o' output, '-' absent).
TEST_F(MrhModel, each_card_gives_its_data_registers_their_directions) {
    // The table shows which direction bits count. The 4552 uses bits 0-3, and 0xF0 changes
    // nothing. The 4553C uses bits 0-5. The 4852 is fixed at ioio. On the 4853C, register 0 is
    // always an output, register 1 always an input, and bits 2-5 set registers 2-5.
    const struct {
        uint32_t device_id;
        uint8_t directions;
        const char* kinds;
    } cases[] = {
        {mrh4552, 0x00, "iiii--"},  {mrh4552, 0x09, "oiio--"},  {mrh4552, 0xF0, "iiii--"},
        {mrh4553c, 0x2A, "ioioio"}, {mrh4553c, 0x3F, "oooooo"}, {mrh4553c, 0xC0, "iiiiii"},
        {mrh4852, 0x00, "ioio--"},  {mrh4852, 0xFF, "ioio--"},  {mrh4853c, 0x00, "oiiiii"},
        {mrh4853c, 0x24, "oioiio"}, {mrh4853c, 0x03, "oiiiii"},
    };
    for (const auto& c : cases) {
        load(c.device_id);
        const std::string where = std::to_string(c.device_id) + " directions " + std::to_string(c.directions);
        for (unsigned r = 0; r < 6; ++r) {
            // Pins and latches get distinct values (0x40 + r and 0x80 + r), so each read shows
            // which one it returns.
            if (c.kinds[r] != '-') set("pins:" + std::to_string(r), 0x40 + r);
            write(data(r), 0x80 + r); // before the direction: an input keeps its latch
        }
        write(directions, c.directions);
        EXPECT_EQ(read(directions), c.directions) << where;
        EXPECT_EQ(get("directions"), c.directions) << where;
        unsigned absent = 0;
        for (unsigned r = 0; r < 6; ++r) {
            const std::string reg = where + " register " + std::to_string(r);
            switch (c.kinds[r]) {
            case 'i':
                EXPECT_EQ(read(data(r)), 0x40 + r) << reg;
                EXPECT_EQ(get("driven:" + std::to_string(r)), -1) << reg;
                EXPECT_EQ(get("latch:" + std::to_string(r)), 0x80 + r) << reg;
                break;
            case 'o':
                EXPECT_EQ(read(data(r)), 0x80 + r) << reg;
                EXPECT_EQ(get("driven:" + std::to_string(r)), 0x80 + r) << reg;
                break;
            default:
                EXPECT_EQ(read(data(r)), 0) << reg;
                ++absent;
                double value = 0;
                expect_refused(zk_sim_get(card_.c_str(), ("pins:" + std::to_string(r)).c_str(), &value),
                               "has no data register", reg);
            }
        }
        // All six registers were written, so every absent register adds one to absent_writes,
        // giving 2 on the four-register cards.
        EXPECT_EQ(get("absent_writes"), absent) << where;
        ox9162_ ? OX9162_Close(0) : OX952_Close(0);
    }
}

TEST_F(MrhModel, other_offsets_and_the_uart_window_read_0_and_keep_nothing) {
    load(mrh4553c);
    // Writes to these offsets are ignored and reads return 0, and the same holds for the UART
    // window. Every access is still logged: 12 register accesses come first, then the UART write
    // at entry 12 in window 1 and two UART reads, 15 in all. The card is then swapped for one
    // behind an OX9162, where offset 2044 also reads 0.
    for (const uint32_t offset : {24u, 124u, 132u, 508u, 528u, 1020u}) {
        write(offset, 0x5A);
        EXPECT_EQ(read(offset), 0) << offset;
    }
    uart_.write32(uart_.context, 0, 0x41);
    EXPECT_EQ(uart_.read8(uart_.context, 0), 0);
    EXPECT_EQ(uart_.read8(uart_.context, 20), 0);
    ZkSimCardAccess log[32];
    uint32_t count = 0;
    ASSERT_EQ(zk_sim_card_log(card_.c_str(), log, 32, &count), ZK_SIM_OK);
    ASSERT_EQ(count, 15u);
    EXPECT_EQ(log[12].window, 1u);
    EXPECT_EQ(log[12].value, 0x41u) << "the UART write is logged";
    ASSERT_EQ(OX952_Close(0), ZK_CARD_OK);
    load(mrh4552);
    write(2044, 0x5A);
    EXPECT_EQ(read(2044), 0);
}

TEST_F(MrhModel, self_describing_pins_carry_the_register_and_the_tick_index) {
    // pins3: 7 shows as register 3's value until the first expiry. After that, each input reads
    // its register number times 32 plus the low 5 bits of the tick index. Trace: 41 ticks give 1
    // << 5 | 9 for register 1, and 72 give 8. Rewriting the period resets the index. Once register
    // 0 turns input, it reads 0 << 5 | 1 = 1.
    load(mrh4553c, "signal: self-describing, pins3: 7");
    write(directions, 0x01);
    write(data(0), 0xEE);
    EXPECT_EQ(read(data(3)), 7) << "before the first expiry";
    write(timer_period, 1);
    const struct {
        double run_us;
        unsigned tick;
    } steps[] = {{1000, 1}, {40000, 41}, {31000, 72}};
    for (const auto& s : steps) {
        run_us(s.run_us);
        EXPECT_EQ(read(data(0)), 0xEE) << "an output reads its latch";
        for (unsigned r = 1; r < 6; ++r) EXPECT_EQ(read(data(r)), (r << 5 | (s.tick & 0x1F))) << s.tick;
    }
    write(timer_period, 1); // the index starts again
    run_us(1000);
    EXPECT_EQ(read(data(5)), 5 << 5 | 1);
    write(directions, 0); // register 0 turns input and shows the latest tick
    EXPECT_EQ(read(data(0)), 1);
    EXPECT_EQ(get("signal"), 1);
}

TEST_F(MrhModel, the_walking_bit_moves_every_100_ms) {
    // The step grows every 100 ms of card time, and each input register r reads 1 << ((step + r) %
    // 8). Trace: 99999 us stays at step 0, and at 1050 ms the step is 10. Register 0 of the 4853C
    // is always an output, so only registers 1 to 5 are checked. pins keys are refused while
    // walking and accepted once signal is 0.
    load(mrh4853c, "signal: walking");
    const struct {
        double run_us;
        unsigned step;
    } steps[] = {{0, 0}, {99999, 0}, {1, 1}, {700000, 8}, {250000, 10}};
    for (const auto& s : steps) {
        run_us(s.run_us);
        for (unsigned r = 1; r < 6; ++r) EXPECT_EQ(read(data(r)), 1u << ((s.step + r) % 8)) << s.step;
    }
    expect_refused(zk_sim_set(card_.c_str(), "pins:1", 3), "walking", "pins while walking");
    set("signal", 0);
    set("pins:1", 3);
    EXPECT_EQ(read(data(1)), 3);
}

TEST_F(MrhModel, a_wire_shows_the_driven_value_of_one_register_as_the_pins_of_another) {
    // With register 0 an output, register 1 reads the value register 0 drives. With register 0 an
    // input, register 1 falls back to its own pins, 0x33. Once register 1 is an output (0x03), it
    // reads its own latch, 0. The pins:1 key then follows the wire, showing 0x5C.
    load(mrh4553c, "wire: 0->1, pins1: 0x33");
    write(data(0), 0xA5);
    const struct {
        uint8_t directions;
        uint8_t register1;
    } steps[] = {{0x00, 0x33}, {0x01, 0xA5}, {0x03, 0x00}, {0x00, 0x33}};
    for (const auto& s : steps) {
        write(directions, s.directions);
        if (s.directions & 0x02) write(data(1), 0); // register 1 drives its own latch
        EXPECT_EQ(read(data(1)), s.register1) << int(s.directions);
    }
    write(directions, 0x01);
    write(data(0), 0x5C);
    EXPECT_EQ(get("pins:1"), 0x5C);
}

// No card is loaded in this test, so TearDown skips its checks. Each entry is only handed to
// zk_sim_add_card, which must refuse it with a text containing the fragment.
TEST_F(MrhModel, bad_fixture_entries_are_refused_with_a_text) {
    const struct {
        const char* entry;
        const char* text;
    } cases[] = {
        {"{bridge: ox952, device_id: 0x101, bus: 1, slot: 1}", "sits behind an OX9162 bridge only"},
        {"{bridge: ox952, device_id: 0x102, bus: 1, slot: 1}", "sits behind an OX9162 bridge only"},
        {"{bridge: ox9162, device_id: 0x302, bus: 1, slot: 1}", "sits behind an OX952 bridge only"},
        {"{bridge: ox9162, device_id: 0x304, bus: 1, slot: 1}", "sits behind an OX952 bridge only"},
        {"{bridge: ox952, device_id: 0x303, bus: 1, slot: 1, model: mrh}", "no card with device id 0x303"},
        {"{bridge: ox952, device_id: 0x302, bus: 1, slot: 1, options: {signal: noise}}", "option signal: 'noise'"},
        {"{bridge: ox952, device_id: 0x302, bus: 1, slot: 1, options: {speed: 1}}", "unknown option 'speed'"},
        {"{bridge: ox952, device_id: 0x302, bus: 1, slot: 1, options: {pins0: 256}}", "pins0 256 is above 255"},
        {"{bridge: ox952, device_id: 0x302, bus: 1, slot: 1, options: {pins6: 1}}", "unknown option 'pins6'"},
        {"{bridge: ox9162, device_id: 0x101, bus: 1, slot: 1, options: {pins4: 1}}", "has no data register 4"},
        {"{bridge: ox952, device_id: 0x302, bus: 1, slot: 1, options: {wire: 0-1}}", "is not <out>-><in>"},
        {"{bridge: ox952, device_id: 0x302, bus: 1, slot: 1, options: {wire: 0->6}}", "is not <out>-><in>"},
        {"{bridge: ox952, device_id: 0x302, bus: 1, slot: 1, options: {wire: 2->2}}", "to itself"},
        {"{bridge: ox952, device_id: 0x304, bus: 1, slot: 1, options: {wire: 1->2}}",
         "register 1 of the MRH-4853C is never an output"},
        {"{bridge: ox952, device_id: 0x304, bus: 1, slot: 1, options: {wire: 2->0}}",
         "register 0 of the MRH-4853C is never an input"},
        {"{bridge: ox9162, device_id: 0x101, bus: 1, slot: 1, options: {wire: 0->4}}",
         "register 4 of the MRH-4552 is never an input"},
        {"{bridge: ox952, device_id: 0x302, bus: 1, slot: 1, options: {clock_scale: 0}}",
         "clock_scale must be positive"},
        {"{bridge: ox952, device_id: 0x302, bus: 1, slot: 1, options: {manual_clock: 2}}", "manual_clock is 0 or 1"},
    };
    for (const auto& c : cases) expect_refused(zk_sim_add_card(c.entry), c.text, c.entry);
}

// Read-only keys such as latch:r and expiries are refused when set, and unknown keys are named in
// the refusal. advance_us is refused once the clock is automatic. directions still reads 0
// afterwards, so none of the refused calls changed the card.
TEST_F(MrhModel, bad_keys_are_refused_with_a_text) {
    load(mrh4552);
    double value = 0;
    const char* card = card_.c_str();
    const struct {
        const char* key;
        bool get;
        double value;
        const char* text;
    } cases[] = {
        {"pins:6", false, 1, "needs a data register index from 0 to 5"},
        {"pins:x", true, 0, "needs a data register index"},
        {"pins", true, 0, "needs a data register index"},
        {"latch:-1", true, 0, "needs a data register index"},
        {"pins:4", false, 1, "the MRH-4552 has no data register 4 (offset 16)"},
        {"driven:5", true, 0, "has no data register 5"},
        {"pins:0", false, 256, "pins is a byte"},
        {"pins:0", false, 0.5, "pins is a byte"},
        {"latch:0", false, 1, "can only be read"},
        {"signal", false, 3, "signal is 0, 1 or 2"},
        {"raise", false, 256, "raise takes the bits of a byte"},
        {"raise", false, -1, "raise takes the bits of a byte"},
        {"clock_scale", false, -1, "clock_scale must be positive"},
        {"advance_us", false, -5, "advance_us must be finite and not negative"},
        {"directions:1", true, 0, "no key 'directions:1'"},
        {"cell:0:8", true, 0, "no key 'cell:0:8'"},
        {"temperature", false, 1, "no key 'temperature'"},
        {"expiries", false, 1, "no key 'expiries'"},
    };
    for (const auto& c : cases) {
        const int result = c.get ? zk_sim_get(card, c.key, &value) : zk_sim_set(card, c.key, c.value);
        expect_refused(result, c.text, c.key);
    }
    set("manual_clock", 0);
    expect_refused(zk_sim_set(card, "advance_us", 1), "advance_us needs manual_clock", "automatic clock");
    EXPECT_EQ(get("directions"), 0) << "refusals changed nothing";
}

} // namespace
