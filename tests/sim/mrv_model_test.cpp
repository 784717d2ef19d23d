// The virtual MRV card behind libzorek_ox9162.so: registers, the MPU's mode
// commands, single scans, timed and triggered streams into the paged memory,
// and the knobs, driven through the register seam on a manual card clock.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "sim_test_support.h"
#include "zorek_outside/ox9162.h"

namespace {

constexpr const char* card = "ox9162:1:1";

// Register offsets and control-block cells as the card's manual gives them.
constexpr uint32_t ram = 1024;
uint32_t cell(unsigned c) { return ram + 4 * c; }
constexpr unsigned count_cell = 32, mask_cell = 33, divider_cell = 34, counter_setting_cell = 36, mode_cell = 40,
                   programming_cell = 41, mux_cell = 42, range_delay_cell = 43, averaging_cell = 49;
constexpr uint8_t busy = 0x01, initialising = 0x04, failed = 0x08;

struct Block {
    std::vector<uint8_t> entries; // range * 32 + input
    uint8_t counters = 0;         // bit k: counter k
    uint16_t divider = 0;
    std::vector<uint8_t> delays = {}; // cells 42.. (multiplexer, ranges 0..5)
    uint8_t averaging = 0;
    uint16_t counter_settings[2] = {0, 0};
};

class MrvModel : public VirtualHardwareTest {
protected:
    // One card at bus 1 slot 1 on a manual clock, opened, page 0; violations
    // counted, not fatal.
    void load(uint32_t device_id, const std::string& options = "") {
        expect_violations(0); // a new fixture forgets them
        std::string all = options.find("manual_clock") == std::string::npos ? "manual_clock: 1" : "";
        if (!options.empty()) all += (all.empty() ? "" : ", ") + options;
        char entry[512];
        std::snprintf(entry, sizeof entry,
                      "settings: {abort_on_violation: false}\n"
                      "cards: [{bridge: ox9162, device_id: 0x%X, bus: 1, slot: 1, options: {%s}}]",
                      device_id, all.c_str());
        load_fixture(entry);
        seen_violations_ = 0;
        uint32_t count = 0;
        ASSERT_EQ(OX9162_CardsInSystem(&count), ZK_CARD_OK);
        ASSERT_EQ(OX9162_Open(0, 1), ZK_CARD_OK) << zk_sim_refusal();
        ASSERT_EQ(OX9162_RegisterAccess(0, ZK_CARD_WINDOW_REGISTERS, &seam), ZK_CARD_OK) << zk_sim_refusal();
    }
    void TearDown() override {
        OX9162_Close(0);
        expect_violations(0);
        VirtualHardwareTest::TearDown();
    }

    // Expects that many violations since the last look; the first one's text.
    std::string expect_violations(uint32_t expected) {
        uint32_t count = 0;
        char first[256] = "";
        EXPECT_EQ(zk_sim_violations(&count, first, sizeof first), ZK_SIM_OK) << zk_sim_refusal();
        EXPECT_EQ(count - seen_violations_, expected) << "first of all: " << first;
        seen_violations_ = count;
        return first;
    }

    uint8_t read(uint32_t offset) { return seam.read8(seam.context, offset); }
    void write(uint32_t offset, uint32_t value) { seam.write32(seam.context, offset, value); }
    uint16_t word_at(uint32_t address) {
        write(532, address / 256);
        return uint16_t(read(ram + 4 * (address % 256)) | read(ram + 4 * (address % 256 + 1)) << 8);
    }
    uint32_t address() { return read(528) | read(532) << 8; }

    void set(const std::string& key, double value) {
        ASSERT_EQ(zk_sim_set(card, key.c_str(), value), ZK_SIM_OK) << key << ": " << zk_sim_refusal();
    }
    double get(const std::string& key) { return model_value(card, key.c_str()); }
    void run_us(double microseconds) { set("advance_us", microseconds); }

    // Writes a control block on page 0 and the mode command.
    void program(const Block& block, uint8_t mode) {
        write(532, 0);
        write(cell(programming_cell), 1);
        for (size_t i = 0; i < block.entries.size(); ++i) write(cell(unsigned(i)), block.entries[i]);
        write(cell(count_cell), uint32_t(block.entries.size()));
        write(cell(mask_cell), block.counters);
        write(cell(divider_cell), block.divider & 0xFF);
        write(cell(divider_cell + 1), block.divider >> 8);
        for (unsigned k = 0; k < 2; ++k) {
            write(cell(counter_setting_cell + 2 * k), block.counter_settings[k] & 0xFF);
            write(cell(counter_setting_cell + 2 * k + 1), block.counter_settings[k] >> 8);
        }
        for (size_t i = 0; i < block.delays.size(); ++i) write(cell(mux_cell + unsigned(i)), block.delays[i]);
        write(cell(averaging_cell), block.averaging);
        write(cell(mode_cell), mode);
    }
    // Programs and lets the MPU initialise (200 us by default).
    void start(const Block& block, uint8_t mode) {
        program(block, mode);
        run_us(200);
        ASSERT_EQ(read(516), 0) << "MPU not ready";
    }

    ZkRegisterAccess seam{};

private:
    uint32_t seen_violations_ = 0;
};

TEST_F(MrvModel, ports_outputs_and_counter_modes) {
    load(0x146, "input_byte: 0x5A, ao_jumper: bipolar");
    EXPECT_EQ(read(0), 0x5A);
    set("input_byte", 0xC3);
    EXPECT_EQ(read(0), 0xC3);
    write(4, 0xA5);
    EXPECT_EQ(get("output_latch"), 0xA5);
    write(136, 0xFF);
    write(140, 0x1F); // a 12-bit DAC keeps 0xFFF of 0x1FFF
    EXPECT_EQ(get("dac_code:1"), 0xFFF);
    EXPECT_NEAR(get("dac_volts:1"), 5.0 - 10.0 / 4096, 1e-9);
    write(128, 0x00);
    write(132, 0x08);
    EXPECT_NEAR(get("dac_volts:0"), 0.0, 1e-9);
    write(520, 8);
    EXPECT_EQ(get("counter_modes"), 8);
}

// The card's map gives each register its direction; anything else is the
// host's mistake, and changes nothing.
TEST_F(MrvModel, an_access_against_the_map_is_a_violation_and_changes_nothing) {
    struct Case {
        uint32_t offset;
        bool write;
        const char* first;
    };
    const Case cases[] = {
        {4, false, "MRV-4667AS: read of offset 4: a write-only register"},
        {128, false, "MRV-4667AS: read of offset 128: a write-only register"},
        {140, false, "MRV-4667AS: read of offset 140: a write-only register"},
        {512, false, "MRV-4667AS: read of offset 512: a write-only register"},
        {520, false, "MRV-4667AS: read of offset 520: a write-only register"},
        {0, true, "MRV-4667AS: write of 0x5A to offset 0: a read-only register"},
        {516, true, "MRV-4667AS: write of 0x5A to offset 516: a read-only register"},
        {528, true, "MRV-4667AS: write of 0x5A to offset 528: a read-only register"},
        {8, false, "MRV-4667AS: read of offset 8: no register"},
        {144, true, "MRV-4667AS: write of 0x5A to offset 144: no register"},
        {524, false, "MRV-4667AS: read of offset 524: no register"},
        {1020, true, "MRV-4667AS: write of 0x5A to offset 1020: no register"},
    };
    for (const Case& c : cases) {
        load(0x146, "input_byte: 0x11");
        start({{0}, 0, 100}, 0x8E);
        run_us(1000);
        const uint32_t before = address();
        if (c.write) {
            write(c.offset, 0x5A);
        } else {
            EXPECT_EQ(read(c.offset), 0xFF) << c.offset; // nothing drives the bus
        }
        EXPECT_EQ(expect_violations(1), c.first);
        EXPECT_EQ(read(0), 0x11) << c.offset;
        EXPECT_EQ(read(516), 0) << c.offset;
        EXPECT_EQ(address(), before) << c.offset;
        OX9162_Close(0);
    }
}

TEST_F(MrvModel, cards_without_outputs_only_log_dac_writes_and_small_cards_show_one_page_under_every_number) {
    load(0x141);
    write(136, 0x34);
    write(140, 0x02);
    EXPECT_EQ(get("dac_code:1"), 0);
    EXPECT_NE(zk_sim_set(card, "ao_jumper", 1), ZK_SIM_OK); // no jumper on this card
    write(532, 3);
    EXPECT_EQ(get("page"), 3);
    write(cell(5), 0x77);
    EXPECT_EQ(get("ram:5"), 0x77);
    write(532, 0);
    EXPECT_EQ(read(cell(5)), 0x77);
    write(532, 0xFF);
    write(cell(programming_cell), 1);
    write(cell(count_cell), 1);
    write(cell(mode_cell), 0x40); // the mode cell, whatever the page
    EXPECT_EQ(get("mpu_mode"), 0x40);
}

TEST_F(MrvModel, every_twelve_id_gets_the_model_and_others_refuse_it) {
    for (uint32_t id : {0x141, 0x142, 0x143, 0x144, 0x145, 0x146, 0x147, 0x148, 0x149, 0x150, 0x151, 0x152}) {
        load(id);
        EXPECT_EQ(get("mpu_mode"), 0) << std::hex << id;
        OX9162_Close(0);
    }
    EXPECT_NE(zk_sim_load_fixture_text("cards: [{bridge: ox9162, device_id: 0x14A, bus: 1, slot: 1, model: mrv}]"),
              ZK_SIM_OK);
    EXPECT_NE(zk_sim_load_fixture_text("cards: [{bridge: ox952, device_id: 0x147, bus: 1, slot: 1, model: mrv}]"),
              ZK_SIM_OK);
    EXPECT_NE(zk_sim_load_fixture_text(
                  "cards: [{bridge: ox9162, device_id: 0x147, bus: 1, slot: 1, options: {signal: noise}}]"),
              ZK_SIM_OK);
}

TEST_F(MrvModel, a_mode_command_latches_the_block_and_initialises_for_the_set_time) {
    load(0x147, "init_time_us: 50");
    program({{32, 5}, 0x2, 0, {}, 0}, 0x40);
    EXPECT_EQ(read(516), initialising); // rises within the write
    EXPECT_EQ(get("block:0"), 32);
    EXPECT_EQ(get("block:1"), 5);
    EXPECT_EQ(get("block:33"), 2);
    write(cell(0), 7); // the latched block does not follow the RAM
    EXPECT_EQ(get("block:0"), 32);
    run_us(49);
    EXPECT_EQ(read(516), initialising);
    run_us(1);
    EXPECT_EQ(read(516), 0);
    EXPECT_EQ(get("mpu_mode"), 0x40);
}

TEST_F(MrvModel, the_mpu_refuses_a_block_it_cannot_scan) {
    struct Case {
        const char* what;
        Block block;
        uint8_t mode;
    };
    std::vector<uint8_t> thirty_three(33, 0);
    const Case cases[] = {
        {"33 entries", {thirty_three, 0, 100}, 0x8E},
        {"range 6", {{6 * 32 + 1}, 0, 100}, 0x8E},
        {"nothing to scan", {{}, 0, 100}, 0x8E},
        {"mode without the memory bits", {{1}, 0, 100}, 0x80},
        {"divider 0", {{1}, 0, 0}, 0x8E},
        {"unknown mode", {{1}, 0, 100}, 0x41},
    };
    load(0x147);
    for (const Case& c : cases) {
        program(c.block, c.mode);
        run_us(200);
        EXPECT_EQ(read(516), failed) << c.what;
        run_us(1000);
        EXPECT_EQ(address(), 0u) << c.what;
    }
    start({{1}, 0, 100}, 0x8E); // a sound block clears the failure
    set("init_fails", 1);
    program({{1}, 0, 100}, 0x8E);
    run_us(200);
    EXPECT_EQ(read(516), failed);
    set("init_fails", 0);
    set("init_never_ends", 1);
    program({{1}, 0, 100}, 0x8E);
    run_us(100000);
    EXPECT_EQ(read(516), initialising);
}

TEST_F(MrvModel, a_mode_command_counts_only_on_page_0) {
    load(0x147);
    write(532, 1);
    write(cell(mode_cell), 0x40); // RAM byte 296, no command
    EXPECT_EQ(read(516), 0);
    EXPECT_EQ(get("mpu_mode"), 0);
    EXPECT_EQ(get("ram:296"), 0x40);
}

// Cell 41 is set to 1 as a block's programming starts, ahead of its delays;
// every mode command but stop asks for it anew.
TEST_F(MrvModel, a_mode_command_needs_the_programming_start_set_ahead_of_the_delays) {
    struct Step {
        uint32_t cell;
        uint8_t value;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps; // on page 0, then the mode command 0x40
        uint32_t violations;
    };
    const Step start_mark{programming_cell, 1}, delay{mux_cell, 2}, count{count_cell, 1}, stop{mode_cell, 0};
    const Case cases[] = {
        {"marked, then the delays", {start_mark, delay, count}, 0},
        {"marked after a stop", {start_mark, stop, count}, 1},
        {"never marked", {delay, count}, 1},
        {"a delay ahead of the mark", {delay, start_mark, count}, 1},
        {"marked with 2", {{programming_cell, 2}, count}, 1},
        {"a stop needs no mark", {stop}, 0},
    };
    for (const Case& c : cases) {
        load(0x147);
        write(532, 0);
        for (const Step& step : c.steps) write(cell(step.cell), step.value);
        if (c.steps.back().cell != mode_cell) write(cell(mode_cell), 0x40);
        const std::string first = expect_violations(c.violations);
        const char* expected = "MRV-4267AL: mode command 0x40 on a block without cell 41 set to 1 ahead of its delays";
        EXPECT_EQ(first, c.violations ? expected : "") << c.what;
        OX9162_Close(0);
    }
    load(0x147);
    start({{1}, 0, 100}, 0x40);
    write(cell(mode_cell), 0x40); // the mark went with the last command
    expect_violations(1);
}

TEST_F(MrvModel, single_scans_store_list_order_results_after_the_scan_time) {
    load(0x147, "signal: self-describing");
    start({{32, 5}, 0x1, 0, {}, 0}, 0x40); // 3 entries of 10 us, delays 0
    write(512, 1);
    EXPECT_EQ(read(516), busy);
    write(512, 1); // while busy: ignored
    run_us(29);
    EXPECT_EQ(read(516), busy);
    run_us(1);
    EXPECT_EQ(read(516), 0);
    const auto pair = [&](uint32_t offset) { return read(offset) | read(offset + 4) << 8; };
    EXPECT_EQ(pair(1536), 32 << 8 | 0);
    EXPECT_EQ(pair(1544), 5 << 8 | 0);
    EXPECT_EQ(pair(1856), 0);
    write(512, 1);
    run_us(30);
    EXPECT_EQ(pair(1536), 32 << 8 | 1); // the next scan index
    EXPECT_EQ(pair(1856), 1);
    write(512, 2);
    EXPECT_EQ(get("ignored_starts"), 2);
    EXPECT_EQ(get("scans"), 2);

    set("single_scan_never_ends", 1);
    write(512, 1);
    run_us(100000);
    EXPECT_EQ(read(516), busy);
    write(cell(mode_cell), 0); // a stop drops the scan
    EXPECT_EQ(read(516), 0);
}

// Self-describing words: the entry byte << 8 plus the 16-bit scan index, and
// counter k its latched setting + the index + k * 0x8000.
TEST_F(MrvModel, self_describing_words_carry_the_whole_scan_index_and_the_counter_settings) {
    load(0x147, "signal: self-describing");
    Block block{{5 * 32 + 31}, 0x3, 80};
    block.counter_settings[0] = 1000;
    block.counter_settings[1] = 0xFFFF;
    start(block, 0x8E); // 3 words of 10 us every 40 us
    constexpr uint32_t scans = 300; // past 256: a gap of 256 scans would show
    run_us(40 * scans - 1);
    ASSERT_EQ(get("scans"), scans);
    for (uint32_t scan = 0; scan < scans; ++scan) {
        const uint32_t base = scan * 6;
        ASSERT_EQ(word_at(base), ((191 << 8) + scan) & 0xFFFF) << scan;
        ASSERT_EQ(word_at(base + 2), (1000 + scan) & 0xFFFF) << scan;
        ASSERT_EQ(word_at(base + 4), (0xFFFF + scan + 0x8000) & 0xFFFF) << scan;
    }
    write(532, 0);
    write(cell(counter_setting_cell), 7); // the latched block does not follow the RAM
    run_us(40);
    EXPECT_EQ(word_at(scans * 6 + 2), 1000 + scans);
}

// Timing of one scan: entry time, range delays, multiplexer delay on a change
// of group (the first entry compares with the last), averaging.
TEST_F(MrvModel, a_scan_takes_the_time_of_its_entries) {
    struct Case {
        const char* what;
        uint32_t device_id;
        Block block;
        std::vector<double> word_ends_us; // when each word lands
    };
    const std::vector<uint8_t> delays = {2, 0, 0, 0, 0, 3, 8};
    const Case cases[] = {
        {"4267AL: 0 r0, 8 r5 with default delays", 0x147, {{0, 5 * 32 + 8}, 0, 0, delays}, {12, 32}},
        {"4267AL: same group, counter 1", 0x147, {{0, 1}, 0x2, 0, delays}, {10, 20, 30}},
        {"4657AL ignores every delay", 0x141, {{0, 5 * 32 + 8}, 0x1, 0, delays}, {100, 200, 300}},
        {"4267EL", 0x150, {{0}, 0, 0, delays}, {12.5}},
        {"4367AL averaging", 0x151, {{0, 1}, 0x1, 0, delays, 1}, {50, 100, 150}},
        {"4367AL averaging off", 0x151, {{0, 1}, 0x1, 0, delays, 0}, {10, 20, 30}},
    };
    for (const Case& c : cases) {
        load(c.device_id, "signal: self-describing");
        Block block = c.block;
        block.divider = 60000; // one scan in view
        start(block, c.device_id == 0x141 ? 0x80 : 0x8E);
        double now = 0;
        for (size_t w = 0; w < c.word_ends_us.size(); ++w) {
            run_us(c.word_ends_us[w] - now - 0.5);
            EXPECT_EQ(address(), 2 * w) << c.what << ", word " << w;
            run_us(0.5);
            EXPECT_EQ(address(), 2 * (w + 1)) << c.what << ", word " << w;
            now = c.word_ends_us[w];
        }
        OX9162_Close(0);
    }
}

TEST_F(MrvModel, timed_scans_fill_the_paged_memory_in_list_order) {
    load(0x147, "signal: self-describing");
    start({{32, 5}, 0x3, 100}, 0x8E); // 4 words of 10 us every 50 us
    run_us(50 * 100 - 1);             // 100 scans, the last one not yet started
    EXPECT_EQ(address(), 100u * 8);
    EXPECT_EQ(get("scans"), 100);
    for (uint32_t scan = 0; scan < 100; ++scan) {
        const uint32_t base = scan * 8;
        ASSERT_EQ(word_at(base), 32 << 8 | (scan & 0xFF)) << scan;
        ASSERT_EQ(word_at(base + 2), 5 << 8 | (scan & 0xFF)) << scan;
        ASSERT_EQ(word_at(base + 4), scan) << scan;
        ASSERT_EQ(word_at(base + 6), (scan + 0x8000) & 0xFFFF) << scan;
    }
    EXPECT_EQ(get("lost_words"), 0);
    EXPECT_EQ(get("dropped_triggers"), 0);
    write(532, 0);
    write(cell(mode_cell), 0); // stop: the address stays
    run_us(1000);
    EXPECT_EQ(address(), 800u);
}

TEST_F(MrvModel, triggers_during_a_scan_are_dropped_and_a_period_equal_to_the_scan_drops_none) {
    load(0x147, "signal: self-describing");
    start({{0, 1, 2, 3, 4}, 0, 80}, 0x8E); // 50 us scans every 40 us
    run_us(4000 - 1);
    EXPECT_EQ(get("scans"), 50); // every other trigger
    EXPECT_EQ(get("dropped_triggers"), 50);
    OX9162_Close(0);
    load(0x147, "signal: self-describing");
    program({{5 * 32}, 0, 94, {0, 0, 0, 0, 0, 0, 37}}, 0x8E); // 10 us + 37 us range delay every 47 us
    run_us(200 + 47 * 1000);
    EXPECT_EQ(get("dropped_triggers"), 0);
    EXPECT_EQ(get("scans"), 1001);
}

TEST_F(MrvModel, overwriting_unread_words_counts_them_lost_and_reading_keeps_up) {
    load(0x141, "signal: self-describing");       // 256 bytes: 128 words
    start({{0}, 0, 200}, 0x80);                    // one word every 100 us
    run_us(100 * 129 + 50);                        // 129 words: the first is overwritten
    EXPECT_EQ(get("lost_words"), 1);
    for (uint32_t a = 0; a < 256; ++a) read(ram + 4 * a); // the host catches up
    run_us(100 * 127);
    EXPECT_EQ(get("lost_words"), 1);
}

TEST_F(MrvModel, the_mid_word_pause_shows_odd_addresses) {
    load(0x147, "signal: self-describing, mid_word_pause: 1");
    start({{0}, 0, 60000}, 0x8E);
    run_us(10);
    EXPECT_EQ(address(), 1u);
    run_us(5);
    EXPECT_EQ(address(), 2u);
}

TEST_F(MrvModel, external_triggers_start_one_scan_each) {
    load(0x147, "signal: self-describing");
    start({{0, 1}, 0}, 0xCE);
    run_us(1000);
    EXPECT_EQ(address(), 0u);
    set("trigger", 2); // the second falls into the first scan
    run_us(100);
    EXPECT_EQ(address(), 4u);
    EXPECT_EQ(get("dropped_triggers"), 1);
}

TEST_F(MrvModel, the_unstable_address_knob_makes_two_reads_differ) {
    load(0x147);
    set("unstable_address", 1);
    for (int i = 0; i < 4; ++i) EXPECT_NE(read(532), read(532));
}

TEST_F(MrvModel, realistic_inputs_and_counters) {
    load(0x147, "signal: realistic, counter0_rate: 1000");
    start({{0, 3 * 32 + 4}, 0x1}, 0x40);
    run_us(250000 - 200 - 10); // input 0 (1 Hz, 4 V) peaks as its entry ends
    write(512, 1);
    run_us(30);
    const auto pair = [&](uint32_t offset) { return read(offset) | read(offset + 4) << 8; };
    EXPECT_EQ(pair(1536), 45872); // 14 V of 20 V span, 14 valid bits
    EXPECT_EQ(pair(1544), 0xFFFC); // input 4 (5 Hz) clips at the top of +-1.25 V
    EXPECT_EQ(pair(1856), 250);
    set("pulses:0", 5);
    write(512, 1);
    run_us(30);
    EXPECT_EQ(pair(1856), 255);
}

TEST_F(MrvModel, a_stall_blocks_the_host_while_the_card_runs_on) {
    load(0x147, "signal: self-describing, manual_clock: 0");
    program({{0}, 0, 200}, 0x8E); // a word every 100 us
    set("stall_ms", 30);
    set("stall_count", 1);
    const auto before = std::chrono::steady_clock::now();
    read(528);
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(30));
    EXPECT_EQ(get("stall_count"), 0);
    EXPECT_GE(address(), 2u * (30000 - 200) / 100); // written while the host waited
}

// A test's release ends a long stall at once: the host waits exactly until
// the test has moved the card, whatever the machine's load.
TEST_F(MrvModel, a_released_stall_lets_the_host_go_on_at_once) {
    load(0x147, "signal: self-describing");
    set("stall_ms", 60000);
    set("stall_count", 2);
    const auto before = std::chrono::steady_clock::now();
    std::thread host([&] { read(528); });
    while (get("stall_count") != 1) std::this_thread::yield();
    set("stall_release", 1);
    host.join();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(30));
    EXPECT_EQ(get("stall_count"), 1); // the next one stays armed
    set("stall_count", 0);
    EXPECT_EQ(zk_sim_set(card, "stall_release", 2), ZK_SIM_REFUSED);
}

TEST_F(MrvModel, state_survives_close_and_reopen) {
    load(0x147);
    write(4, 0x3C);
    start({{1}, 0, 100}, 0x8E);
    ASSERT_EQ(OX9162_Close(0), ZK_CARD_OK);
    ASSERT_EQ(OX9162_Open(0, 1), ZK_CARD_OK);
    ASSERT_EQ(OX9162_RegisterAccess(0, ZK_CARD_WINDOW_REGISTERS, &seam), ZK_CARD_OK);
    EXPECT_EQ(get("output_latch"), 0x3C);
    EXPECT_EQ(get("mpu_mode"), 0x8E);
}

TEST_F(MrvModel, clock_scale_runs_card_time_faster) {
    load(0x147, "manual_clock: 0, clock_scale: 4");
    const double start_us = get("card_time_us");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_GE(get("card_time_us") - start_us, 80000);
}

} // namespace
