// The virtual MRK-4262 counter cards: 24 counters enabled, selected, latched
// and cleared through their registers, the four input ports and the
// self-describing signal at each timer expiry, on a manual card clock.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "mrk_model_support.h"

namespace {

using namespace mrk_test;

// Register offsets as the card's manual gives them.
constexpr uint32_t enable = 512, value = 512, clear = 528, select = 544;
// Reads of 384 give the interrupt status and writes set the mask. The timer period counts whole
// milliseconds: with period 1 the first expiry comes at 1000 us, not 999.
constexpr uint32_t irq_mask = 384, irq_status = 384, irq_ack = 388, timer_period = 1008;
// Bit that a timer expiry raises in the status at 384. The mask and the acknowledge below both use
// this same bit.
constexpr uint8_t timer_bit = 0x10;
// Port 0 sits at offset 0 and ports 1 to 3 sit at 944, 948 and 952, so index with ports[p] rather
// than computing an offset from p.
constexpr uint32_t ports[4] = {0, 944, 948, 952};
constexpr unsigned counters = 24;

class Mrk4262Model : public MrkModel {
protected:
    // Splits the 24-bit mask into one byte for each of 512, 516 and 520. For example, 0x800024
    // writes 0x24, 0x00 and 0x80, which enables counters 2, 5 and 23. Bits above 23 are dropped.
    void write_enables(uint32_t bits) {
        for (unsigned i = 0; i < 3; ++i) write(enable + 4 * i, (bits >> (8 * i)) & 0xFF);
    }
    // Selects counter k and reads the value the select latched.
    uint32_t read_counter(unsigned k) {
        // Writing the select latches counter k. The four value cells at 512, 516, 520 and 524 then
        // give its bytes low first. Offset 512 is shared: reads return the latched value and
        // writes set enables.
        write(select, k);
        return uint32_t(read(value)) | uint32_t(read(value + 4)) << 8 | uint32_t(read(value + 8)) << 16 |
               uint32_t(read(value + 12)) << 24;
    }
    // Each counter gets a different count, 1000 + k, so a mix-up between counters or a disabled
    // counter that counts shows up.
    void pulse_every_counter() {
        for (unsigned k = 0; k < counters; ++k) set("pulses:" + std::to_string(k), 1000 + k);
    }
};

TEST_F(Mrk4262Model, only_enabled_counters_count_and_each_reads_through_the_select_register) {
    const uint32_t cases[] = {0x000000, 0x000024, 0x800001, 0xFFFFFF, 0x5A00A5};
    for (const uint32_t enables : cases) {
        load(mrk4262c);
        write_enables(enables);
        EXPECT_EQ(get("enables"), enables);
        pulse_every_counter();
        for (unsigned k = 0; k < counters; ++k) {
            // For enables 0x000024, counters 2 and 5 read 1002 and 1005 and every other counter
            // reads 0.
            const uint32_t expected = (enables >> k) & 1 ? 1000 + k : 0;
            EXPECT_EQ(read_counter(k), expected) << std::hex << enables << " counter " << std::dec << k;
            EXPECT_EQ(get("count:" + std::to_string(k)), expected);
            EXPECT_EQ(get("selected"), k);
            EXPECT_EQ(read(select), k);
        }
        // Selects of 24 and of 255 name no counter and read 0.
        EXPECT_EQ(read_counter(24), 0u) << "past the counters";
        EXPECT_EQ(read_counter(255), 0u);
    }
}

TEST_F(Mrk4262Model, a_read_gives_the_value_latched_at_the_select) {
    load(mrk4262e);
    write_enables(0x000020);
    set("pulses:5", 0x01020304);
    EXPECT_EQ(read_counter(5), 0x01020304u);
    set("pulses:5", 0x01010101);
    // Later pulses do not reach the value cells until the next select: byte 0 stays 0x04 and byte
    // 3 stays 0x01.
    EXPECT_EQ(read(value), 0x04) << "still the value of the select";
    EXPECT_EQ(read(value + 12), 0x01);
    // The count is 0x01020304 + 0x01010101 = 0x02030405.
    EXPECT_EQ(read_counter(5), 0x02030405u);
    set("pulses:5", 0xFFFFFFFF - 0x02030405 + 3);
    // 0x02030405 + 0xFFFFFFFF - 0x02030405 + 3 = 0x100000002, which keeps 2 in 32 bits.
    EXPECT_EQ(read_counter(5), 2u) << "32-bit counters wrap";
}

TEST_F(Mrk4262Model, clear_writes_zero_the_counters_of_their_bits) {
    const struct {
        uint32_t offset;
        uint8_t bits;
        uint32_t cleared; // counters cleared
    } cases[] = {
        {clear, 0x04, 0x000004},     {clear + 4, 0x81, 0x008100}, {clear + 8, 0x80, 0x800000},
        {clear + 8, 0xFF, 0xFF0000}, {clear, 0x00, 0x000000},     {clear + 12, 0xFF, 0x000000},
    };
    for (const auto& c : cases) {
        load(mrk4262c);
        write_enables(0xFFFFFF);
        pulse_every_counter();
        // Each clear byte covers eight counters. For example, 0x81 at clear + 4 zeroes counters 8
        // and 15 (0x008100). clear + 12 covers none, and the register reads back 0.
        write(c.offset, c.bits);
        for (unsigned k = 0; k < counters; ++k)
            EXPECT_EQ(get("count:" + std::to_string(k)), (c.cleared >> k) & 1 ? 0 : 1000 + k)
                << c.offset << " " << int(c.bits) << " counter " << k;
        EXPECT_EQ(read(c.offset), 0);
    }
}

TEST_F(Mrk4262Model, self_describing_ticks_pulse_enabled_counters_and_stamp_the_ports) {
    load(mrk4262c, "signal: self-describing");
    write_enables(0x800024);
    write(irq_mask, 0x10);
    // Each expiry raises bit 0x10 (unmasked above) and, under the self-describing signal, adds k +
    // 1 pulses to each enabled counter k.
    write(timer_period, 1);
    const struct {
        double run_us;
        unsigned ticks;
    } steps[] = {{999, 0}, {1, 1}, {4000, 5}, {64000, 69}};
    for (const auto& s : steps) {
        run_us(s.run_us);
        for (unsigned k = 0; k < counters; ++k) {
            // After 69 ticks counter 23 holds 69 * 24 = 1656 and counter 2 holds 207.
            const uint32_t expected = (0x800024 >> k) & 1 ? s.ticks * (k + 1) : 0;
            EXPECT_EQ(get("count:" + std::to_string(k)), expected) << s.ticks << " counter " << k;
        }
        if (s.ticks == 0) continue;
        for (unsigned p = 0; p < 4; ++p) {
            // Port p reads its index in the top two bits and the tick count mod 64 in the low six.
            // For example, at 69 ticks port 3 reads 0xC0 | 5 = 0xC5.
            EXPECT_EQ(read(ports[p]), (p << 6) | (s.ticks & 0x3F)) << s.ticks << " port " << p;
            EXPECT_EQ(get("pins:" + std::to_string(p)), (p << 6) | (s.ticks & 0x3F));
        }
    }
    set("signal", 0);
    // With the signal at 0, expiries go on but the counts stay put.
    run_us(10000);
    EXPECT_EQ(read_counter(2), 69u * 3) << "a fixed signal leaves the counters alone";
}

// The stall knob holds the host's acknowledge (its offset by default) while
// the card runs on: the next expiry finds the tick still pending and merges.
// Reads of the status are counted.
TEST_F(Mrk4262Model, a_held_acknowledge_lands_after_the_card_ran_on_and_status_reads_are_counted) {
    load(mrk4262c);
    // By default the stall applies to writes at the acknowledge offset.
    EXPECT_EQ(get("stall_offset"), irq_ack);
    write(irq_mask, timer_bit);
    write(timer_period, 1);
    // A port read does not count toward status_reads; only reads at 384 do.
    read(ports[1]);
    EXPECT_EQ(get("status_reads"), 0);
    run_us(1000);
    EXPECT_EQ(read(irq_status), timer_bit);
    EXPECT_EQ(get("status_reads"), 1);
    set("stall_ms", 60000);
    set("stall_count", 1);
    // With stall_count at 1, this acknowledge is held for up to 60 s. The loop then waits until
    // the stall count drops to 0, which shows the write has been taken and is being held.
    std::thread host([&] { write(irq_ack, timer_bit); });
    while (get("stall_count") != 0) std::this_thread::yield();
    // The second expiry comes while the first tick is still pending, so it merges into it and
    // counts as one missed tick.
    run_us(1000);
    set("stall_release", 1);
    // The join can only finish once stall_release has let the held acknowledge land. The pending
    // bit then clears.
    host.join();
    EXPECT_EQ(read(irq_status), 0);
    EXPECT_EQ(get("missed_ticks"), 1);
    EXPECT_EQ(get("missed_ticks_taken"), 1);
}

TEST_F(Mrk4262Model, fixed_pins_come_from_options_and_keys) {
    // The options fix ports 0 and 3. Ports without an option read 0 until a pins key sets them.
    load(mrk4262e, "pins0: 0x11, pins3: 200");
    const struct {
        unsigned port;
        int set_to; // -1: as the options left it
        uint8_t reads;
    } steps[] = {{0, -1, 0x11}, {1, -1, 0}, {3, -1, 200}, {1, 0x7E, 0x7E}, {2, 0xFF, 0xFF}, {0, 0, 0}};
    for (const auto& s : steps) {
        if (s.set_to >= 0) set("pins:" + std::to_string(s.port), s.set_to);
        EXPECT_EQ(read(ports[s.port]), s.reads) << s.port;
    }
    // The write to input port 1 is dropped and the port keeps 0x7E from its key.
    write(ports[1], 0x99); // input pins take no writes
    EXPECT_EQ(read(ports[1]), 0x7E);
}

} // namespace
