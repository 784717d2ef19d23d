// The virtual MRK-4959 counter cards: the sampling unit and its record
// memory, the counters with presets, latches and gates, the stored
// registers, and what both MRK cards share (timer block, firmware ids,
// refusals), driven through the register seam on a manual card clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mrk_model_support.h"

namespace {

using namespace mrk_test;

// Register offsets as the card's manual gives them; c = counter 0..2.
constexpr uint32_t input_port = 0, output_0 = 4, output_1 = 928;
// The head record is read from 256 to 320. 336 and 340 give the low and high bytes of the latched
// count of waiting records.
constexpr uint32_t record_value = 304, record_pins = 320, waiting_low = 336, waiting_high = 340;
// Writing 352 starts or stops a run, and 368 holds its 24-bit divider of a 25 MHz clock. 400
// stores a byte, while its strobe at 404 reads 0.
constexpr uint32_t sampling = 352, divider = 368, status = 400, status_strobe = 404;
// The low three bits of 896 gate counters 0 to 2, and the whole byte reads back. Writing 900
// issues a latch or load command.
constexpr uint32_t run_register = 896, command = 900, flags = 912, flag_strobe = 916, mask_high = 920, flags_2 = 932;
constexpr uint32_t irq_status = 384, irq_mask = 384, irq_ack = 388, irq_enable = 396, timer_period = 1008;
constexpr uint32_t firmware_type = 1016, firmware_version = 1020;
// Record counter c is read at 256, 272 or 288.
constexpr uint32_t record_counter(unsigned c) { return 256 + 16 * c; }
// Counter c is at 512, 640 or 768. A write there sets the counter's preset, and a read gives the
// live count through a snapshot.
constexpr uint32_t count(unsigned c) { return 512 + 128 * c; } // write: preset
constexpr uint32_t latched(unsigned c) { return 528 + 128 * c; }
// Each counter has a stored status byte at 624, 752 or 880.
constexpr uint32_t counter_status(unsigned c) { return 624 + 128 * c; }

// Only 0x81 and 0x82 start a run. 352 reads 0x80 once a run has ended on full memory or on
// end_after, and 0 otherwise.
constexpr uint8_t run_paced = 0x82, run_other = 0x81, ended = 0x80;
// In the command byte, bits 0 to 2 latch counters 0 to 2 and bits 4 to 6 load their presets. The
// low three run bits are gates.
constexpr uint8_t load_all = 0x70, gate_all = 0x07;

struct Record {
    uint32_t counters[3];
    uint32_t value;
    uint8_t pins;
};

class Mrk4959Model : public MrkModel {
protected:
    // Reads the oldest waiting record; its pins last, which removes it.
    Record read_record() {
        // The counter fields are 24-bit registers, so their top byte stays 0.
        Record r{};
        for (unsigned c = 0; c < 3; ++c) r.counters[c] = read24(record_counter(c));
        r.value = read24(record_value);
        r.pins = read(record_pins);
        return r;
    }
    uint32_t latch_waiting() {
        write(waiting_low, 1);
        // Writing 1 to 336 latches the waiting count, and the two cells give it as low | high <<
        // 8.
        return read(waiting_low) | read(waiting_high) << 8;
    }
    void start(uint32_t divider_value, uint8_t mode = run_paced) {
        // The divider goes in before the mode: 352 ignores a start while the divider is 0.
        write24(divider, divider_value);
        write(sampling, mode);
    }
    // Presets loaded into the counters, all three gated.
    void prepare(uint32_t preset0, uint32_t preset1, uint32_t preset2) {
        write24(count(0), preset0);
        write24(count(1), preset1);
        write24(count(2), preset2);
        // The presets only reach the counts when this load command runs. Gating them afterwards
        // lets the pulses add to the preset values.
        write(command, load_all);
        write24(run_register, gate_all);
    }
    void pulse_all(double pulses) {
        for (unsigned c = 0; c < 3; ++c) set("pulses:" + std::to_string(c), pulses);
    }
};

TEST_F(Mrk4959Model, record_k_is_due_k_plus_1_dividers_after_the_start_and_describes_itself) {
    const struct {
        uint32_t divider;
        double period_us; // divider / 25 MHz
        uint8_t mode;
    } cases[] = {{25, 1, run_paced}, {250, 10, run_other}, {25000, 1000, run_paced}, {16777200, 671088, run_other}};
    for (const auto& c : cases) {
        load(mrk4959c, "signal: self-describing");
        prepare(100, 0xFFFFFE, 300);
        // Because the card has already run 5 us, a run timed from card time 0 would fail the count
        // checks that follow.
        run_us(5); // the run starts at the write, not at card time 0
        start(c.divider, c.mode);
        EXPECT_EQ(get("run_mode"), c.mode);
        EXPECT_EQ(get("divider"), c.divider);
        EXPECT_EQ(read24(divider), c.divider);
        // One microsecond short of the first period, no record is due yet.
        run_us(c.period_us - 1);
        EXPECT_EQ(latch_waiting(), 0u) << c.divider;
        run_us(1);
        EXPECT_EQ(latch_waiting(), 1u) << c.divider;
        // After four periods, records 0 to 3 are waiting.
        run_us(3 * c.period_us);
        EXPECT_EQ(latch_waiting(), 4u) << c.divider;
        EXPECT_EQ(get("records_waiting"), 4);
        const uint32_t presets[3] = {100, 0xFFFFFE, 300};
        for (uint32_t k = 0; k < 4; ++k) {
            const Record r = read_record();
            for (unsigned n = 0; n < 3; ++n)
                EXPECT_EQ(r.counters[n], (presets[n] + (n + 1) * (k + 1)) & 0xFFFFFF) << c.divider << " record " << k;
            // Record k describes itself: its value is k and its pins are k.
            EXPECT_EQ(r.value, k) << c.divider;
            EXPECT_EQ(r.pins, k) << c.divider;
        }
        EXPECT_EQ(latch_waiting(), 0u);
        EXPECT_EQ(get("records_made"), 4);
        EXPECT_EQ(read(sampling), 0) << "running, not ended";
    }
}

TEST_F(Mrk4959Model, a_record_due_while_the_memory_is_full_is_lost_and_ends_the_run) {
    // With memory for four records and a divider of 25, records 0 to 3 arrive at 1 to 4 us. The
    // record due at 5 us finds the memory full.
    load(mrk4959e, "memory_records: 4");
    start(25, run_other); // one record per microsecond
    run_us(4);
    EXPECT_EQ(read(sampling), 0);
    run_us(1);
    // The lost record ends the run: 352 reads 0x80 and run_mode drops to 0.
    EXPECT_EQ(read(sampling), ended);
    EXPECT_EQ(get("run_mode"), 0);
    EXPECT_EQ(get("records_lost"), 1);
    run_us(100);
    EXPECT_EQ(get("records_lost"), 1) << "an ended run makes no more records";
    EXPECT_EQ(latch_waiting(), 4u);
    for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(read_record().value, k);
    EXPECT_EQ(latch_waiting(), 0u);
    // Once the memory is empty, the record registers keep showing record 3, the last one read.
    EXPECT_EQ(read24(record_value), 3u) << "with none waiting the last record stays";
    EXPECT_EQ(read(record_pins), 3u);
    EXPECT_EQ(get("records_made"), 4);
    write(sampling, 0);
    // Writing 0 after the end clears 0x80.
    EXPECT_EQ(read(sampling), 0);
}

TEST_F(Mrk4959Model, end_after_ends_the_run_once_it_has_made_that_many_records) {
    const struct {
        double end_after;
        uint32_t records;
    } cases[] = {{1, 1}, {3, 3}, {0, 50}};
    for (const auto& c : cases) {
        load(mrk4959c);
        set("end_after", c.end_after);
        start(250);
        run_us(500);
        EXPECT_EQ(latch_waiting(), c.records) << c.end_after;
        EXPECT_EQ(read(sampling), c.end_after > 0 ? ended : 0) << c.end_after;
        EXPECT_EQ(get("records_lost"), 0);
        for (uint32_t k = 0; k < c.records; ++k) EXPECT_EQ(read_record().value, k);
    }
}

TEST_F(Mrk4959Model, writing_0_to_352_stops_and_empties_the_memory_and_the_next_run_counts_from_0) {
    load(mrk4959c);
    start(250);
    // 55 us at 10 us per record gives 5 records.
    run_us(55);
    EXPECT_EQ(latch_waiting(), 5u);
    write(sampling, 0);
    EXPECT_EQ(get("records_waiting"), 0);
    EXPECT_EQ(latch_waiting(), 0u);
    EXPECT_EQ(get("run_mode"), 0);
    run_us(1000);
    EXPECT_EQ(latch_waiting(), 0u) << "stopped";
    // The divider of 250 survives the stop, so the mode alone restarts the run. At 20 us records 0
    // and 1 are due, and their values restart at 0.
    write(sampling, run_paced);
    run_us(20);
    EXPECT_EQ(latch_waiting(), 2u);
    EXPECT_EQ(read_record().value, 0u);
    EXPECT_EQ(read_record().value, 1u);
}

TEST_F(Mrk4959Model, 352_takes_only_0x81_and_0x82_with_a_divider_and_counts_the_rest) {
    const struct {
        uint32_t divider;
        uint8_t value;
        double run_mode, ignored;
    } cases[] = {
        {250, 0x82, 0x82, 0}, {250, 0x81, 0x81, 0}, {250, 0x80, 0, 1}, {250, 0x83, 0, 1},
        {250, 0x01, 0, 1},    {0, 0x81, 0, 1},      {0, 0x82, 0, 1},   {0x1000000, 0x82, 0, 1}, // 24 bits: 0
    };
    for (const auto& c : cases) {
        load(mrk4959c);
        start(c.divider, c.value);
        EXPECT_EQ(get("run_mode"), c.run_mode) << int(c.value);
        EXPECT_EQ(get("ignored_commands"), c.ignored) << int(c.value);
        run_us(100);
        // Records appear only when the start was taken.
        EXPECT_EQ(get("records_waiting") > 0, c.run_mode != 0) << int(c.value);
    }
}

TEST_F(Mrk4959Model, writing_1_to_336_latches_the_waiting_count_for_336_and_340) {
    load(mrk4959c);
    start(25);
    // At one record per microsecond, 300 records are waiting. 300 = 0x12C, so the latch gives 0x2C
    // and 0x01.
    run_us(300);
    EXPECT_EQ(read(waiting_low), 0) << "nothing latched yet";
    EXPECT_EQ(read(waiting_high), 0);
    const struct {
        double run_us;
        int write; // to 336, -1 none
        uint8_t low, high;
    } steps[] = {{0, 1, 0x2C, 0x01}, {100, -1, 0x2C, 0x01}, {0, 2, 0x2C, 0x01}, {0, 1, 0x90, 0x01}};
    for (const auto& s : steps) {
        run_us(s.run_us);
        if (s.write >= 0) write(waiting_low, uint32_t(s.write));
        EXPECT_EQ(read(waiting_low), s.low);
        EXPECT_EQ(read(waiting_high), s.high);
    }
    // Each pins read removes one record, so records 0 to 255 go. Record 256 has pins 256 & 0xFF =
    // 0.
    for (int k = 0; k < 256; ++k) read(record_pins);
    const Record r = read_record();
    EXPECT_EQ(r.value, 256u);
    EXPECT_EQ(r.pins, 0) << "the pins of record k are k & 0xFF";
}

TEST_F(Mrk4959Model, command_900_latches_counters_first_then_loads_presets) {
    const struct {
        uint8_t command;
        uint32_t latched[3];
        uint32_t counts[3];
    } cases[] = {
        {0x00, {0, 0, 0}, {1000, 2000, 3000}},       {0x01, {1000, 0, 0}, {1000, 2000, 3000}},
        {0x20, {0, 0, 0}, {1000, 8, 3000}},          {0x44, {0, 0, 3000}, {1000, 2000, 9}},
        {0x77, {1000, 2000, 3000}, {7, 8, 9}},       {0x88, {0, 0, 0}, {1000, 2000, 3000}},
    };
    for (const auto& c : cases) {
        load(mrk4959c);
        write24(run_register, gate_all);
        // With all three counters gated, they count 1000, 2000 and 3000 before the command. The
        // presets 7, 8 and 9 take effect only through a load.
        for (unsigned n = 0; n < 3; ++n) set("pulses:" + std::to_string(n), 1000.0 * (n + 1));
        for (unsigned n = 0; n < 3; ++n) write24(count(n), 7 + n);
        // For 0x44, counter 2 is latched at 3000 before its preset 9 is loaded. Bits 3 and 7
        // (0x88) do nothing, and every command reads back as 0.
        write(command, c.command);
        for (unsigned n = 0; n < 3; ++n) {
            EXPECT_EQ(read24(latched(n)), c.latched[n]) << int(c.command) << " counter " << n;
            EXPECT_EQ(get("latched:" + std::to_string(n)), c.latched[n]);
            EXPECT_EQ(read24(count(n)), c.counts[n]) << int(c.command) << " counter " << n;
            EXPECT_EQ(get("count:" + std::to_string(n)), c.counts[n]);
            EXPECT_EQ(get("preset:" + std::to_string(n)), 7 + n);
        }
        EXPECT_EQ(read(command), 0);
    }
    write24(latched(1), 0xABCDEF); // the host may write the latch too
    EXPECT_EQ(read24(latched(1)), 0xABCDEFu);
}

TEST_F(Mrk4959Model, reading_the_low_cell_of_a_count_freezes_the_two_higher_cells) {
    load(mrk4959c);
    write24(run_register, 0x02);
    set("pulses:1", 0x00FFFF);
    // Reading the low cell snapshots all three bytes of 0x00FFFF.
    EXPECT_EQ(read(count(1)), 0xFF);
    set("pulses:1", 1); // 0x010000 now
    EXPECT_EQ(read(count(1) + 4), 0xFF) << "the snapshot, not the live 0x00";
    EXPECT_EQ(read(count(1) + 8), 0x00) << "the snapshot, not the live 0x01";
    // read24 reads the low cell again and takes a fresh snapshot.
    EXPECT_EQ(read24(count(1)), 0x010000u);
    EXPECT_EQ(read24(count(0)), 0u) << "each counter has its own snapshot";
}

TEST_F(Mrk4959Model, counters_count_pulses_only_while_gated_and_wrap_at_24_bits) {
    const struct {
        uint8_t run;
        double pulses;
        uint32_t counts[3];
    } cases[] = {
        {0x00, 10, {0, 0, 0}},    {0x01, 10, {10, 0, 0}},       {0x05, 10, {10, 0, 10}},
        {0x77, 10, {10, 10, 10}}, {0x70, 10, {0, 0, 0}},        {0x02, 0x1000005, {0, 5, 0}},
    };
    for (const auto& c : cases) {
        load(mrk4959c);
        write24(run_register, c.run);
        EXPECT_EQ(read(run_register), c.run);
        // The run register stores the whole byte, but only its low three bits gate. For example,
        // 0x70 gates nothing.
        EXPECT_EQ(get("stored:896"), c.run);
        EXPECT_EQ(get("gates"), c.run & 7);
        pulse_all(c.pulses);
        for (unsigned n = 0; n < 3; ++n) EXPECT_EQ(read24(count(n)), c.counts[n]) << int(c.run) << " counter " << n;
    }
}

TEST_F(Mrk4959Model, realistic_counters_count_at_their_rates_while_gated) {
    // Unless configured otherwise, counters 0 and 2 count 1000 and 100000 pulses per second. The
    // option sets counter 1 to 250.5 per second.
    load(mrk4959c, "signal: realistic, rate1: 250.5");
    write24(run_register, gate_all);
    const struct {
        uint8_t gates;
        double run_us;
        uint32_t counts[3];
    } steps[] = {
        {gate_all, 1000000, {1000, 250, 100000}},
        {0x05, 500000, {1500, 250, 150000}},
        {gate_all, 2000000, {3500, 751, 350000}}, // counter 1: 250 + floor(250.5 * 3.5) - floor(250.5 * 1.5)
        {0x00, 1000000, {3500, 751, 350000}},
    };
    for (const auto& s : steps) {
        write24(run_register, s.gates);
        run_us(s.run_us);
        for (unsigned n = 0; n < 3; ++n) EXPECT_EQ(get("count:" + std::to_string(n)), s.counts[n]) << now_us();
    }
    set("signal", 0);
    write24(run_register, gate_all);
    run_us(1000000);
    // Under the self-describing signal, gates and elapsed time alone add no pulses.
    EXPECT_EQ(get("count:0"), 3500) << "self-describing counters move only with records";
}

TEST_F(Mrk4959Model, stored_registers_read_back_and_strobes_read_0) {
    load(mrk4959c);
    const struct {
        uint32_t offset;
        bool stored;
    } cells[] = {
        {status, true},      {status_strobe, false}, {544, true},       {552, true},        {564, true},
        {672, true},         {816, true},            {counter_status(0), true}, {counter_status(2), true},
        {904, true},         {flags, true},          {flag_strobe, false},      {mask_high, true},
        {flags_2, true},     {output_0, true},       {output_1, true},          {input_port, false},
        {908, false},        {1012, false},
    };
    // Each cell gets a different byte: 0x24, then 0x37, and so on, wrapping at 256.
    uint8_t value = 0x11;
    for (const auto& c : cells) {
        value = uint8_t(value + 0x13);
        write(c.offset, value);
        // Strobes, the input port, 908 and 1012 read 0 whatever is written to them.
        EXPECT_EQ(read(c.offset), c.stored ? value : 0) << c.offset;
    }
    EXPECT_EQ(get("stored:920"), read(mask_high));
    // A stored key may give its offset in hex: 0x238 is 568.
    EXPECT_EQ(get("stored:0x238"), read(568)) << "hex offsets too";
    EXPECT_EQ(get("output:0"), read(output_0));
    EXPECT_EQ(get("output:1"), read(output_1));
    // The key writes a stored register directly, without a host write.
    for (const uint32_t offset : {status, flags, counter_status(1)}) {
        set("stored:" + std::to_string(offset), 0x40);
        EXPECT_EQ(read(offset), 0x40) << offset;
    }
    set("pins", 0xC3);
    EXPECT_EQ(read(input_port), 0xC3);
    EXPECT_EQ(get("pins"), 0xC3);
}

TEST_F(Mrk4959Model, the_realistic_signal_keeps_whole_pulses_over_any_steps) {
    load(mrk4959c, "signal: realistic, rate0: 3");
    write24(run_register, 0x01);
    // Counting 3 pulses per second over 1000 steps of 1 ms still gives exactly 3, so fractions
    // carry over between steps.
    for (int step = 0; step < 1000; ++step) run_us(1000); // 1 s in 1000 steps
    EXPECT_EQ(get("count:0"), 3);
}

// Both MRK cards.
TEST_F(Mrk4959Model, both_cards_carry_the_timer_block_and_their_firmware_ids) {
    const struct {
        uint32_t device_id;
        uint8_t type, version;
    } cases[] = {{mrk4959c, 23, 7}, {mrk4959e, 23, 7}, {mrk4262c, 24, 20}, {mrk4262e, 24, 20}};
    for (const auto& c : cases) {
        load(c.device_id);
        EXPECT_EQ(read(firmware_type), c.type);
        EXPECT_EQ(read(firmware_version), c.version);
        set("firmware_version", c.version - 1);
        EXPECT_EQ(read(firmware_version), c.version - 1);
        EXPECT_EQ(get("firmware_type"), c.type);
        write(irq_mask, 0x10);
        write(irq_enable, 0x80);
        // With a period of 2, the expiry lands at 2000 us, not at 1999.
        write(timer_period, 2);
        run_us(1999);
        EXPECT_EQ(read(irq_status), 0);
        run_us(1);
        EXPECT_EQ(read(irq_status), 0x10);
        EXPECT_EQ(read(timer_period), 2);
        EXPECT_EQ(read(irq_enable), 0x80);
        // The acknowledge clears the status bit, and the expiry count stays at the single expiry.
        write(irq_ack, 0x10);
        EXPECT_EQ(read(irq_status), 0);
        EXPECT_EQ(get("expiries"), 1);
        write(output_1, 0x5A);
        EXPECT_EQ(get("output:1"), 0x5A);
    }
}

TEST_F(Mrk4959Model, bad_fixture_entries_are_refused_with_a_text) {
    const struct {
        std::string entry;
        const char* text;
    } cases[] = {
        {"bridge: ox9162, device_id: 0x210", "the MRK-4959C (0x210) sits behind an OX952 bridge only"},
        {"bridge: ox9162, device_id: 0x216", "the MRK-4262E (0x216) sits behind an OX952 bridge only"},
        {"bridge: ox952, device_id: 0x214, model: mrk-4959", "model mrk-4959 has no card with device id 0x214"},
        {"bridge: ox952, device_id: 0x210, model: mrk-4262", "model mrk-4262 has no card with device id 0x210"},
        {"bridge: ox952, device_id: 0x210, options: {signal: fixed}", "option signal: 'fixed'"},
        {"bridge: ox952, device_id: 0x214, options: {signal: realistic}", "option signal: 'realistic'"},
        {"bridge: ox952, device_id: 0x210, options: {memory_records: 0}", "at least one record"},
        {"bridge: ox952, device_id: 0x210, options: {memory_records: 65536}", "memory_records 65536 is above 65535"},
        {"bridge: ox952, device_id: 0x210, options: {rate2: -1}", "option rate2: -1 pulses/s"},
        {"bridge: ox952, device_id: 0x210, options: {rate3: 1}", "unknown option 'rate3' of model mrk-4959"},
        {"bridge: ox952, device_id: 0x210, options: {pins: 256}", "pins 256 is above 255"},
        {"bridge: ox952, device_id: 0x214, options: {pins4: 1}", "unknown option 'pins4' of model mrk-4262"},
        {"bridge: ox952, device_id: 0x216, options: {speed: 1}", "unknown option 'speed' of model mrk-4262"},
        {"bridge: ox952, device_id: 0x212, options: {clock_scale: 0}", "clock_scale must be positive"},
        {"bridge: ox952, device_id: 0x212, options: {manual_clock: yes}", "option manual_clock: 'yes' is not a number"},
    };
    // Each entry is wrapped in braces with bus 1 and slot 1 added. The refusal is checked against
    // the given text.
    for (const auto& c : cases)
        expect_refused(zk_sim_add_card(("{" + c.entry + ", bus: 1, slot: 1}").c_str()), c.text, c.entry);
}

TEST_F(Mrk4959Model, bad_keys_are_refused_with_a_text) {
    const struct {
        uint32_t device_id;
        const char* key;
        bool get;
        double value;
        const char* text;
    } cases[] = {
        {mrk4959c, "count:3", true, 0, "key count needs an index from 0 to 2"},
        {mrk4959c, "pulses:x", false, 1, "key pulses needs an index"},
        {mrk4959c, "pulses:0", false, -1, "pulses is a whole number of pulses"},
        {mrk4959c, "pulses:0", true, 0, "pulses can only be set"},
        {mrk4959c, "count:0", false, 1, "key count can only be read"},
        {mrk4959c, "stored:404", true, 0, "no stored register at 404"},
        {mrk4959c, "stored:401", true, 0, "no stored register at 401"},
        {mrk4959c, "stored:", true, 0, "is not a number"},
        {mrk4959c, "stored:544", false, 1, "stored:544 can only be read"},
        {mrk4959c, "stored:400", false, 256, "a stored register is a byte"},
        {mrk4959c, "end_after", false, -1, "end_after is a number of records"},
        {mrk4959c, "signal", false, 2, "signal is 0 or 1"},
        {mrk4959c, "records_lost", false, 0, "key records_lost can only be read"},
        {mrk4959c, "pins:0", true, 0, "no key 'pins:0'"},
        {mrk4959c, "firmware_type", false, 256, "firmware_type is a byte"},
        {mrk4959c, "output:2", true, 0, "key output needs an index from 0 to 1"},
        {mrk4959c, "output:0", false, 1, "key output can only be read"},
        {mrk4959c, "selected", true, 0, "no key 'selected'"},
        {mrk4262c, "pins:4", false, 1, "key pins needs an index from 0 to 3"},
        {mrk4262c, "pins", true, 0, "key pins needs an index"},
        {mrk4262c, "count:24", true, 0, "key count needs an index from 0 to 23"},
        {mrk4262c, "pulses:23", false, 0.5, "pulses is a whole number"},
        {mrk4262c, "enables", false, 1, "key enables can only be read"},
        {mrk4262c, "signal", false, -1, "signal is 0 or 1"},
        {mrk4262c, "gates", true, 0, "no key 'gates'"},
        {mrk4262c, "raise", false, 300, "raise takes the bits of a byte"},
    };
    for (const auto& c : cases) {
        load(c.device_id);
        double value = 0;
        // Each case calls either get or set, as its flag chooses, on the card loaded for that
        // case.
        const int result = c.get ? zk_sim_get(card_.c_str(), c.key, &value) : zk_sim_set(card_.c_str(), c.key, c.value);
        expect_refused(result, c.text, c.key);
    }
    set("manual_clock", 0);
    // With manual_clock set to 0, the clock runs by itself and advance_us is refused.
    expect_refused(zk_sim_set(card_.c_str(), "advance_us", 1), "advance_us needs manual_clock", "automatic clock");
}

} // namespace
