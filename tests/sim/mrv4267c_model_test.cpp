// The virtual MRV-4267C cards behind libzorek_ox952.so: the list port and the
// start check, timed, triggered and single scans into the byte FIFO and the
// single-scan queue, overflow and the fill level, counters and their views,
// analog outputs, the compatibility switch and the knobs, driven through the
// register seam on a manual card clock.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "sim_test_support.h"
#include "zorek_outside/ox952.h"

namespace {

// The key zk_sim_set and model_value use for the card; its bus and slot have to match the "bus: 1,
// slot: 1" that load writes into the fixture entry, or every set and get would name a card that
// isn't there.
constexpr const char* card = "ox952:1:1";
// Each id selects one variant. Of the three, only mrv4267cs takes analog-output writes here; the
// CL and CE refuse the ao keys.
constexpr uint32_t mrv4267cl = 0x240, mrv4267cs = 0x242, mrv4267ce = 0x244;

// Register offsets as the card's manual gives them.
constexpr uint32_t input_0 = 0, output_port = 4, input_1 = 8, analog_output = 64, compat_setting = 128,
                   compat_modes = 144, compat_switch = 148, irq_status = 384, irq_mask = 384, irq_ack = 388,
                   fill_low = 416, fill_high = 420, fifo = 428, control = 448, single = 452, single_data = 456,
                   selector = 488, list_port = 496, counter_port = 512, view_port = 528, output_enables = 768,
                   output_value = 772, load_presets = 776, capture = 780, view = 800, timer_period = 1008;
// start_refused and overflow are bits 0 and 3 of what control reads back, and busy is bit 0 of
// what single reads back; a running card with no fault reads 0 from both.
constexpr uint8_t start_refused = 0x01, overflow = 0x08, busy = 0x01;
// Values written to control. A refused start leaves mode at 0, and values such as 1 or 7 are no
// command at all and only count as ignored writes.
constexpr uint8_t stop = 0, timed = 2, triggered = 3, single_scans = 5;
// The selector value decides where the next committed list-port word lands: the entry memory at
// its running pointer, the length cell or the divider. Any other value makes the commit an ignored
// write.
constexpr uint8_t select_entries = 0, select_length = 0xC0, select_divider = 0xC1;
// Dividers are in card ticks: 50 * ticks_per_us = 1250 ticks is a 50 us period, and one tick is
// the 0.04 us the tests use as one tick early.
constexpr uint32_t ticks_per_us = 25;

// Channel-list entries.
constexpr uint32_t analog(uint32_t input, uint32_t setting, uint32_t delay_us) {
    // Input in the low 16 bits, the setting byte in bits 16-23, the delay byte in bits 24-31, with
    // no masking, so callers keep setting and delay below 256; analog(8, 0x85, 40) gives
    // 0x28850008.
    return delay_us << 24 | setting << 16 | input;
}
// Counter entries 0x100 and 0x101 bring 32 bits; the start check refuses counter(2), and refuses
// 32-bit counters while the compatibility switch is on.
constexpr uint32_t counter(uint32_t k) { return 0x100 + k; }
// 16-bit counter entries, accepted only while bit 0 of the compatibility switch is set.
constexpr uint32_t short_counter(uint32_t k) { return 0x1F0 + k; }
// ports brings the two input bytes; scan_index brings the 32-bit scan number.
constexpr uint32_t ports = 0x200, scan_index = 0x300;

// FIFO bytes of an entry.
unsigned bytes_of(uint32_t entry) {
    // Only the low 16 bits name the kind, so the setting and delay bytes of an analog entry never
    // change its size.
    const uint32_t what = entry & 0xFFFF;
    // Four bytes for the scan index and the two 32-bit counters, two for analog words, ports and
    // 16-bit counters; the timed test's list adds up to 2 + 4 + 2 + 4 + 2 = 14.
    return what == scan_index || (what >= 0x100 && what <= 0x101) ? 4 : 2;
}

// The self-describing analog word.
uint16_t word_of(uint32_t input, uint32_t range, uint32_t scan) {
    // Input in bits 11-15, range in bits 8-10, and only the low byte of the scan number, so
    // word_of(31, 5, 300) is 0xF800 | 0x500 | 0x2C = 0xFD2C. Callers pass the range without the
    // settling bit 0x80.
    return uint16_t(input << 11 | range << 8 | (scan & 0xFF));
}

// The fixture for every test below: load gives a fresh card, now_ns_ mirrors its manual clock, and
// the helpers reach the register window one byte cell at a time.
class Mrv4267cModel : public VirtualHardwareTest {
protected:
    // One card at bus 1 slot 1 on a manual clock, opened with both windows;
    // no model named, so the device id picks it.
    void load(uint32_t device_id, const std::string& options = "") {
        // Case tables call load once per case, so the previous card is closed first; close does
        // nothing when none is open.
        close();
        // The manual clock is always on, so card time moves only through advance_us; caller
        // options follow after a comma.
        std::string all = "manual_clock: 1";
        if (!options.empty()) all += ", " + options;
        char entry[512];
        std::snprintf(entry, sizeof entry, "cards: [{bridge: ox952, device_id: 0x%X, bus: 1, slot: 1, options: {%s}}]",
                      device_id, all.c_str());
        load_fixture(entry);
        uint32_t count = 0;
        // Only the status is asserted; the card count is not checked.
        ASSERT_EQ(OX952_CardsInSystem(&count), ZK_CARD_OK);
        ASSERT_EQ(OX952_Open(0, 1), ZK_CARD_OK) << zk_sim_refusal();
        // read and write go through this window's read8 and write32 entries with its context; the
        // UART window is kept for tests that access it directly.
        ASSERT_EQ(OX952_RegisterAccess(0, ZK_CARD_WINDOW_REGISTERS, &seam_), ZK_CARD_OK) << zk_sim_refusal();
        ASSERT_EQ(OX952_RegisterAccess(0, ZK_CARD_WINDOW_UART, &uart_), ZK_CARD_OK) << zk_sim_refusal();
        open_ = true;
        // The targets of run_to_us count from the load, so the mirror starts again at zero with
        // each new card.
        now_ns_ = 0;
    }
    // A second call closes nothing, which lets both load and TearDown call it unconditionally.
    void close() {
        if (open_) OX952_Close(0);
        open_ = false;
    }
    // Closes the card before the base fixture tears down.
    void TearDown() override {
        close();
        VirtualHardwareTest::TearDown();
    }

    // Registers are byte cells four offsets apart; read8 returns one cell.
    uint8_t read(uint32_t offset) { return seam_.read8(seam_.context, offset); }
    // The value goes out as 32 bits but a cell holds a byte, so wider values go through write32
    // below.
    void write(uint32_t offset, uint32_t value) { seam_.write32(seam_.context, offset, value); }
    // Spreads a 32-bit value over the cells at offset, +4, +8 and +12, lowest byte first:
    // 0x12345678 writes 0x78, 0x56, 0x34, 0x12. On the list and counter ports the last write, to
    // +12, is the one that commits the word.
    void write32(uint32_t offset, uint32_t value) {
        for (unsigned b = 0; b < 4; ++b) write(offset + 4 * b, value >> 8 * b & 0xFF);
    }
    // Reassembles four consecutive cells lowest byte first, the reverse of write32; on the list
    // port it gives back the last bytes written.
    uint32_t read32(uint32_t offset) {
        uint32_t value = 0;
        for (unsigned b = 0; b < 4; ++b) value |= uint32_t(read(offset + 4 * b)) << 8 * b;
        return value;
    }
    // A failing ASSERT here returns only from this helper; the refusal text names what the card
    // rejected.
    void set(const std::string& key, double value) {
        ASSERT_EQ(zk_sim_set(card, key.c_str(), value), ZK_SIM_OK) << key << ": " << zk_sim_refusal();
    }
    double get(const std::string& key) { return model_value(card, key.c_str()); }
    // Runs the card to card time us since the load, to the nanosecond (the
    // tenth of a nanosecond outlives advance_us's truncation).
    void run_to_us(double us) {
        // Rounding to whole nanoseconds keeps targets such as 54.99 us exact, and since the target
        // counts from the load, rounding errors don't pile up over many calls.
        const int64_t target_ns = std::llround(us * 1000);
        set("advance_us", (double(target_ns - now_ns_) + 0.1) / 1000);
        // The mirror takes the target, not a time read back from the card.
        now_ns_ = target_ns;
    }
    // Relative form: run_for_us(11.99) then run_for_us(0.01) lands exactly 12 us past the earlier
    // point.
    void run_for_us(double us) { run_to_us(double(now_ns_) / 1000 + us); }
    // Checks both the refused status and that the refusal text contains text; what labels the
    // failure.
    void expect_refused(int result, const std::string& text, const std::string& what) {
        EXPECT_EQ(result, ZK_SIM_REFUSED) << what;
        EXPECT_NE(std::string(zk_sim_refusal()).find(text), std::string::npos) << what << ": " << zk_sim_refusal();
    }

    // The list through the list port: entries, length - 1 (none when
    // length_port is negative), divider.
    void program(const std::vector<uint32_t>& entries, uint32_t divider, long length_port = -2) {
        // Selecting the entries resets the list pointer to entry 0 without clearing the memory, so
        // each call rewrites from the start.
        write(selector, select_entries);
        // Each four-byte write commits one entry at the pointer and moves it on.
        for (uint32_t entry : entries) write32(list_port, entry);
        // The default -2 writes entries - 1: five entries put 4 in the length cell and list_length
        // reads 5.
        if (length_port == -2) length_port = long(entries.size()) - 1;
        // Any other negative value, -1 in the tables, skips the length cell so the card keeps what
        // it held; on a fresh card that is no length, and the start is refused.
        if (length_port >= 0) {
            write(selector, select_length);
            write32(list_port, uint32_t(length_port));
        }
        // The divider is always written, 0 included, since single scans need none while timed and
        // triggered starts refuse 0.
        write(selector, select_divider);
        write32(list_port, divider);
    }
    // Writing 1 to 416 latches the current byte count and both reads return the latch, so without
    // the write they would return an older count.
    uint16_t fill_level() {
        write(fill_low, 1);
        return uint16_t(read(fill_low) | read(fill_high) << 8);
    }
    // Each read at from pops one byte from the FIFO or the single queue; reads beyond what it
    // holds give 0 and count an underflow.
    std::vector<uint8_t> drain(uint32_t from, size_t count) {
        std::vector<uint8_t> bytes(count);
        for (uint8_t& byte : bytes) byte = read(from);
        return bytes;
    }

    ZkRegisterAccess seam_{};
    ZkRegisterAccess uart_{};
    bool open_ = false;
    int64_t now_ns_ = 0;
};

// Little-endian fields of a byte stream, in order.
class Fields {
public:
    // The bytes are moved in; next consumes them from the front.
    explicit Fields(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
    // Reads count bytes, 1 to 4, lowest first; at() throws std::out_of_range past the end, so a
    // short stream fails the test instead of yielding made-up fields.
    uint32_t next(unsigned count) {
        uint32_t value = 0;
        for (unsigned b = 0; b < count; ++b) value |= uint32_t(bytes_.at(at_++)) << 8 * b;
        return value;
    }
    // True once every byte is consumed, which lets a test show a stream holds nothing beyond the
    // fields it checked.
    bool done() const { return at_ == bytes_.size(); }

private:
    std::vector<uint8_t> bytes_;
    size_t at_ = 0;
};

TEST_F(Mrv4267cModel, the_list_port_stores_entries_length_and_divider_as_the_selector_says) {
    load(mrv4267ce);
    // One entry of each kind; the second has setting 0x85 and delay 40.
    const std::vector<uint32_t> list = {analog(0, 0, 12), analog(8, 0x85, 40), counter(1), ports, scan_index};
    // A divider of 250 ticks is 10 us.
    program(list, 250);
    for (unsigned n = 0; n < list.size(); ++n) EXPECT_EQ(get("list_entry:" + std::to_string(n)), list[n]) << n;
    EXPECT_EQ(get("list_entry:1"), 0x28850008u);
    EXPECT_EQ(get("delay:0"), 12);
    EXPECT_EQ(get("delay:1"), 40);
    // list_length comes from the length cell, 4 + 1; list_written counts entries committed since
    // the last select.
    EXPECT_EQ(get("list_length"), 5);
    EXPECT_EQ(get("list_written"), 5);
    EXPECT_EQ(get("divider"), 250);
    // The last select was the divider, and the selector reads back what it holds.
    EXPECT_EQ(read(selector), select_divider);
    EXPECT_EQ(read32(list_port), 250u); // the port reads back its bytes
    // Four full byte writes per word count no partial commit.
    EXPECT_EQ(get("partial_commits"), 0);

    // The divider keeps 24 bits, so 0x12345678 is stored as 0x345678.
    write32(list_port, 0x12345678); // the divider has 24 bits
    EXPECT_EQ(get("divider"), 0x345678);
    // Cells +0 to +8 still hold 0x78, 0x56, 0x34 from the write above, so the divider comes out
    // 0x345678 again.
    write(list_port + 12, 0); // only the top byte: commits the stale lower bytes, counted
    EXPECT_EQ(get("divider"), 0x345678);
    EXPECT_EQ(get("partial_commits"), 1);
    write(selector, 0x55); // selects nothing: the commit is ignored
    write32(list_port, 7);
    // Only the committing top-byte write counts: neither the 0x55 selector write nor the three
    // lower bytes add to ignored_writes.
    EXPECT_EQ(get("ignored_writes"), 1);
    write(selector, select_entries); // resets the pointer; the memory keeps the entries
    EXPECT_EQ(get("list_written"), 0);
    write32(list_port, scan_index);
    EXPECT_EQ(get("list_entry:0"), scan_index);
    // Entry 1 keeps 0x28850008 from the first program.
    EXPECT_EQ(get("list_entry:1"), 0x28850008u);
}

TEST_F(Mrv4267cModel, a_start_checks_the_list_and_a_refused_one_sets_bit_0_until_the_next_command) {
    // The list holds 128 entries, list_entry taking 0 to 127, and too_many writes one more. In the
    // cases, length 129 puts 128 in the length cell, fewer entries claims three with two written,
    // and compat 2 leaves bit 0 clear.
    std::vector<uint32_t> full(128, scan_index), too_many(129, scan_index);
    const struct Case {
        const char* what;
        std::vector<uint32_t> entries;
        uint32_t divider;
        uint8_t command;
        bool refused;
        long length_port = -2; // -2: entries - 1; -1: never written
        uint8_t compat = 0;
        // Sets the refuse_start knob, which makes an otherwise sound start fail.
        bool refuse_knob = false;
    } cases[] = {
        {"a sound list, timed", {analog(0, 0, 10), counter(0), ports, scan_index}, 250, timed, false},
        {"triggered", {analog(31, 5, 0)}, 1, triggered, false},
        {"single scans need no divider", {analog(0, 0, 10)}, 0, single_scans, false},
        {"timed needs a divider", {analog(0, 0, 10)}, 0, timed, true},
        {"triggered needs a divider", {analog(0, 0, 10)}, 0, triggered, true},
        {"no length", {analog(0, 0, 10)}, 250, timed, true, -1},
        {"length 129", full, 250, timed, true, 128},
        {"128 entries", full, 250, timed, false},
        {"a 129th entry overflows the list", too_many, 250, timed, true, 127},
        {"fewer entries than the length", {scan_index, scan_index}, 250, timed, true, 2},
        {"range 6", {analog(0, 6, 10)}, 250, timed, true},
        {"range 5 with the settling bit", {analog(0, 0x85, 10)}, 250, timed, false},
        {"input 32", {0x20}, 250, timed, true},
        {"counter 2", {counter(2)}, 250, timed, true},
        {"a port entry with a high half", {0x10000 | ports}, 250, timed, true},
        {"32-bit counter with the switch on", {counter(1)}, 250, timed, true, -2, 1},
        {"16-bit counter with the switch off", {short_counter(0)}, 250, timed, true},
        {"16-bit counter with the switch on", {short_counter(1), ports}, 250, single_scans, false, -2, 1},
        {"the switch is bit 0", {short_counter(1)}, 250, timed, true, -2, 2},
        {"refuse_start", {analog(0, 0, 10)}, 250, timed, true, -2, 0, true},
    };
    // A fresh card per case, so no list, length or switch setting carries over.
    for (const Case& c : cases) {
        load(mrv4267cs);
        // The switch is written before the start, since the start check reads it.
        write(compat_switch, c.compat);
        set("refuse_start", c.refuse_knob);
        program(c.entries, c.divider, c.length_port);
        write(control, c.command);
        // A refused start sets bit 0 of control; an accepted one reads 0.
        EXPECT_EQ(read(control), c.refused ? start_refused : 0) << c.what;
        EXPECT_EQ(get("mode"), c.refused ? 0 : c.command) << c.what;
        // In 10 ms a timed run passes many periods, while triggered and single-scan modes run
        // nothing without a trigger or a single start.
        run_to_us(10000);
        EXPECT_EQ(get("scans") > 0, !c.refused && c.command == timed) << c.what;
        // Stop is the next command, so it clears bit 0 whether or not the start was refused.
        write(control, stop);
        EXPECT_EQ(read(control), 0) << c.what;
        EXPECT_EQ(get("mode"), 0) << c.what;
    }
    load(mrv4267cs);
    program({scan_index}, 25);
    write(control, 7); // no command: ignored, the status stays
    // 1 lies between stop and timed and is no command either; both writes count as ignored and
    // mode stays 0.
    write(control, 1);
    EXPECT_EQ(get("ignored_writes"), 2);
    EXPECT_EQ(get("mode"), 0);
}

// Scan k of a timed run starts at t0 + (k + 1) * divider; each entry's bytes
// land as it ends, low byte first.
TEST_F(Mrv4267cModel, timed_scans_put_self_describing_bytes_into_the_fifo_at_their_times) {
    // input_byte0 and input_byte1 give the two bytes the ports entry brings.
    load(mrv4267cl, "signal: self-describing, input_byte0: 0x5A, input_byte1: 0xA5");
    // Preset 0 is 1000, and bit 0 of load_presets copies it into counter 0 before the start.
    write32(counter_port, 1000); // preset 0
    write(load_presets, 1);
    // 5, 6, 7, 8 and 9 us into each scan; a scan every 50 us
    program({analog(3, 2, 5), counter(0), ports, scan_index, analog(31, 0x85, 0)}, 50 * ticks_per_us);
    // Started at card time 0, so the first scan begins at 50 us.
    write(control, timed);
    // The first scan's entries end at 55, 56, 57, 58 and 59 us, taking the level to 2, 6, 8, 12
    // and 14; the second scan starts at 100 and reaches 16 at 105 and 28 at 109. A hundredth of a
    // microsecond before an end shows nothing new.
    const struct {
        double at_us;
        uint16_t fill;
    } steps[] = {
        {54.99, 0}, {55, 2}, {55.99, 2}, {56, 6}, {57, 8}, {58, 12}, {59, 14}, {104.99, 14}, {105, 16}, {109, 28},
    };
    // Each step latches afresh through fill_level, so the read is the count at that moment.
    for (const auto& s : steps) {
        run_to_us(s.at_us);
        EXPECT_EQ(fill_level(), s.fill) << s.at_us << " us";
    }
    constexpr uint32_t scans = 300; // past 256: the analog words' index byte wraps
    // Scan 299 runs from 15000 to 15009 us; stopping at 15049 is short of scan 300, due at 15050.
    run_to_us(50 * (scans + 1) - 1);
    ASSERT_EQ(get("scans"), scans);
    // 300 * 14 = 4200 bytes, far under the default depth of 32768, so nothing is lost.
    ASSERT_EQ(get("fifo_bytes"), scans * 14);
    Fields fields(drain(fifo, scans * 14));
    for (uint32_t k = 0; k < scans; ++k) {
        ASSERT_EQ(fields.next(2), word_of(3, 2, k)) << k;
        // Counter 0, loaded with 1000, is sampled after the scan's own start pulse.
        ASSERT_EQ(fields.next(4), 1000 + k + 1) << k; // a pulse at every scan start
        ASSERT_EQ(fields.next(1), 0x5A) << k;
        ASSERT_EQ(fields.next(1), 0xA5) << k;
        // The scan index field carries the whole 32-bit count, unlike the word's byte.
        ASSERT_EQ(fields.next(4), k) << k;
        // The settling bit of 0x85 does not appear in the word; only range 5 does.
        ASSERT_EQ(fields.next(2), word_of(31, 5, k)) << k;
    }
    EXPECT_EQ(get("dropped_triggers"), 0);
    EXPECT_EQ(get("lost_bytes"), 0);
    EXPECT_EQ(get("underflows"), 0);
    EXPECT_EQ(read(fifo), 0); // empty: 0, counted
    EXPECT_EQ(get("underflows"), 1);
    // Scan 300 runs from 15050 to 15059 us, so its 14 bytes are in before the stop.
    run_to_us(50 * (scans + 2) - 1);
    write(control, stop); // empties the FIFO and stops at once
    EXPECT_EQ(get("fifo_bytes"), 0);
    // A stopped card starts no scan, so the count stays at 301.
    run_to_us(100000);
    EXPECT_EQ(get("fifo_bytes"), 0);
    EXPECT_EQ(get("scans"), scans + 1);
}

// Analog entries take their delay byte in us (at least 1), others 1 us; the
// pause knob holds the entries after entry j back.
TEST_F(Mrv4267cModel, an_entry_ends_after_its_time_and_the_pause_after_entry_j) {
    const struct Case {
        const char* what;
        std::vector<uint32_t> entries;
        std::vector<double> ends_us;
        unsigned pause_after = 0;
        double pause_us = 0;
    } cases[] = {
        {"delay byte 0 takes 1 us", {analog(0, 0, 0)}, {1}},
        {"delay byte 255", {analog(0, 0, 255), analog(1, 0, 3)}, {255, 258}},
        {"other entries 1 us", {counter(0), ports, scan_index}, {1, 2, 3}},
        {"a pause after entry 0", {analog(0, 0, 10), analog(1, 0, 10), scan_index}, {10, 27, 28}, 0, 7},
        {"a pause after entry 1", {analog(0, 0, 10), analog(1, 0, 10), scan_index}, {10, 20, 23.4}, 1, 2.4},
    };
    for (const Case& c : cases) {
        // A fresh card per case, since pause_after_entry and pause_us stay set on a card.
        load(mrv4267cs, "signal: self-describing");
        set("pause_after_entry", c.pause_after);
        set("pause_us", c.pause_us);
        // Triggered starts refuse a zero divider, so one tick is written.
        program(c.entries, 1);
        write(control, triggered);
        set("trigger", 1);
        uint32_t fill = 0;
        for (size_t i = 0; i < c.entries.size(); ++i) {
            // 0.04 us is one tick at 25 ticks per us.
            run_to_us(c.ends_us[i] - 0.04); // one tick early
            EXPECT_EQ(get("fifo_bytes"), fill) << c.what << ", entry " << i;
            // Each end adds that entry's bytes_of at once.
            fill += bytes_of(c.entries[i]);
            run_to_us(c.ends_us[i]);
            EXPECT_EQ(get("fifo_bytes"), fill) << c.what << ", entry " << i;
        }
    }
}

// A start that falls into a running scan is dropped and counted.
TEST_F(Mrv4267cModel, starts_during_a_scan_are_dropped_triggered_or_timed) {
    const struct Case {
        const char* what;
        uint8_t command;
        uint32_t divider_us;
        std::vector<double> triggers_us;
        double end_us;
        double scans, dropped;
        uint32_t complete; // scans whose bytes are all in by the end
        unsigned pause_after = 0;
        double pause_us = 0;
    } cases[] = {
        {"one scan per trigger", triggered, 1, {0, 30, 60}, 100, 3, 0, 3},
        {"a trigger inside a scan", triggered, 1, {0, 10, 19.96}, 100, 1, 2, 1},
        {"a trigger as the scan ends", triggered, 1, {0, 20}, 100, 2, 0, 2},
        {"a pause after the last entry lengthens the scan", triggered, 1, {0, 25, 27}, 100, 2, 1, 2, 1, 6},
        {"timed: every other start lost", timed, 15, {}, 600, 20, 20, 19}, // the last scan half done
        {"timed: a period equal to the scan", timed, 20, {}, 600, 30, 0, 29}, // the last one just started
    };
    // Each scan takes 20 us. A trigger at 19.96 falls one tick inside the first and is dropped;
    // one at 20 is taken. With a 6 us pause after entry 1 the scan runs to 26, so 25 is dropped
    // and 27 taken. At a 15 us period starts come at 15, 30 ... 600; those at 15 + 30j run, the
    // other 20 drop, and the one at 585 has one word in by 600.
    for (const Case& c : cases) {
        load(mrv4267cl, "signal: self-describing");
        set("pause_after_entry", c.pause_after);
        set("pause_us", c.pause_us);
        // The divider is in ticks; the triggered cases use one tick.
        program({analog(0, 0, 10), analog(1, 0, 10)}, c.divider_us * ticks_per_us); // 20 us scans
        write(control, c.command);
        for (double at : c.triggers_us) {
            // Each trigger fires exactly at its card time.
            run_to_us(at);
            set("trigger", 1);
        }
        run_to_us(c.end_us);
        EXPECT_EQ(get("scans"), c.scans) << c.what;
        EXPECT_EQ(get("dropped_triggers"), c.dropped) << c.what;
        // Scans that ran brought their bytes with consecutive indexes.
        const uint32_t bytes = uint32_t(get("fifo_bytes"));
        // A complete scan brings 4 bytes; integer division discards the 2 bytes of a half-done
        // one, as in the 78 bytes of the 15 us case.
        EXPECT_EQ(bytes / 4, c.complete) << c.what;
        // The whole FIFO is drained, half scan included; the loop checks only the complete scans.
        Fields fields(drain(fifo, bytes));
        // Indexes run 0, 1, 2 over the scans that ran, so dropped starts leave no gap.
        for (uint32_t k = 0; k < c.complete; ++k) {
            EXPECT_EQ(fields.next(2), word_of(0, 0, k)) << c.what;
            EXPECT_EQ(fields.next(2), word_of(1, 0, k)) << c.what;
        }
    }
    // A timed run on a one-tick divider with no time advanced: no scan has begun, and the three
    // triggers are neither scans nor drops.
    load(mrv4267cl);
    program({analog(0, 0, 10)}, 1);
    write(control, timed);
    set("trigger", 3); // triggers mean nothing to a timed run
    EXPECT_EQ(get("dropped_triggers"), 0);
    EXPECT_EQ(get("scans"), 0);
}

TEST_F(Mrv4267cModel, single_scans_fill_the_single_queue_one_per_start) {
    load(mrv4267cs, "signal: self-describing");
    set("pulses:1", 41);
    // 10 + 1 + 1 = 12 us and 2 + 4 + 4 = 10 bytes a scan; in this mode a zero divider passes the
    // start check.
    program({analog(2, 1, 10), counter(1), scan_index}, 0); // 12 us, 10 bytes
    write(control, single_scans);
    EXPECT_EQ(read(control), 0);
    for (uint32_t k = 0; k < 3; ++k) {
        // Writing 1 to single starts one scan and sets busy.
        write(single, 1);
        EXPECT_EQ(read(single), busy);
        write(single, 1); // while busy: ignored
        // One ignored write per round, so k + 1 after round k.
        EXPECT_EQ(get("ignored_writes"), k + 1);
        run_for_us(11.99);
        EXPECT_EQ(read(single), busy);
        // At 11.99 us the analog word, ended at 10, and the counter, ended at 11, are in: 6 bytes.
        // The index ends at 12.
        EXPECT_EQ(get("single_bytes"), 6);
        run_for_us(0.01);
        EXPECT_EQ(read(single), 0);
        Fields fields(drain(single_data, 10));
        EXPECT_EQ(fields.next(2), word_of(2, 1, k));
        // Counter 1 starts at 41 and gains a pulse at each scan start: 42, 43, 44.
        EXPECT_EQ(fields.next(4), 41 + k + 1);
        EXPECT_EQ(fields.next(4), k);
        EXPECT_EQ(get("fifo_bytes"), 0); // single scans never reach the FIFO
    }
    EXPECT_EQ(get("underflows"), 0);
    // Reading the empty queue returns 0 and counts one underflow.
    EXPECT_EQ(read(single_data), 0);
    EXPECT_EQ(get("underflows"), 1);

    write(single, 1);
    run_for_us(12);
    write(control, single_scans); // a restart empties the queue and counts from 0 again
    EXPECT_EQ(get("single_bytes"), 0);
    write(single, 1);
    run_for_us(12);
    // After the restart the index begins at 0 again, so the word's scan byte is 0.
    EXPECT_EQ(Fields(drain(single_data, 10)).next(2), word_of(2, 1, 0));

    set("single_never_ends", 1);
    write(single, 1);
    run_for_us(1000000);
    EXPECT_EQ(read(single), busy);
    EXPECT_EQ(get("single_bytes"), 0);
    write(control, stop); // a stop drops the scan
    EXPECT_EQ(read(single), 0);
    // Three writes follow on a stopped card, in timed mode, and with value 2 in timed mode; each
    // adds one ignored write.
    const double ignored = get("ignored_writes");
    write(single, 1); // stopped: nothing to start
    write(control, timed);
    write(single, 1); // not in single-scan mode
    write(single, 2);
    EXPECT_EQ(get("ignored_writes"), ignored + 3);
}

// A full FIFO loses bytes and takes none until the next command; the host
// still drains what it holds, all from before the gap.
TEST_F(Mrv4267cModel, an_overflow_loses_bytes_and_sets_bit_3_until_the_next_command) {
    const struct Case {
        const char* what;
        const char* options;
        double overflow_at_us; // the overflow_now knob, or never
        uint32_t scans_kept;
        double first_lost_scan;
        double lost_bytes; // by 100 us
    } cases[] = {
        {"ten bytes fill", "fifo_depth: 10", -1, 5, 5, 8},
        {"overflow now", "", 25, 2, 2, 14},
        {"overflow now with no byte lost yet", "", 99, 9, -1, 0},
    };
    for (const Case& c : cases) {
        // The case's options are joined on with a comma only when there are some.
        load(mrv4267cs, std::string("signal: self-describing") + (*c.options ? ", " : "") + c.options);
        // Scans start every 10 us from 10 and end 1 us later. At depth 10, scans 0 to 4 fill it by
        // 51 us and scans 5 to 8 lose 8 bytes. Overflow at 25 keeps scans 0 and 1 and loses 2 to
        // 8, 14 bytes. At 99 scans 0 to 8 are in and none is lost yet.
        program({analog(4, 0, 1)}, 10 * ticks_per_us); // 2 bytes at 11, 21, ... us
        write(control, timed);
        // -1 means the knob is never set.
        if (c.overflow_at_us >= 0) {
            run_to_us(c.overflow_at_us);
            // Before the knob the FIFO has room, so bit 3 is clear.
            EXPECT_EQ(read(control), 0) << c.what;
            set("overflow_now", 1);
            EXPECT_EQ(read(control), overflow) << c.what; // at once
            EXPECT_EQ(get("overflow_now"), 1) << c.what;
        }
        run_to_us(100);
        EXPECT_EQ(read(control), overflow) << c.what;
        EXPECT_EQ(get("first_lost_scan"), c.first_lost_scan) << c.what;
        EXPECT_EQ(get("lost_bytes"), c.lost_bytes) << c.what;
        // The FIFO holds exactly the kept scans, 2 bytes each.
        ASSERT_EQ(fill_level(), c.scans_kept * 2) << c.what;
        Fields fields(drain(fifo, c.scans_kept * 2));
        for (uint32_t k = 0; k < c.scans_kept; ++k) EXPECT_EQ(fields.next(2), word_of(4, 0, k)) << c.what;
        // Scans ending at 101 to 191 are ten more, 20 lost bytes, though the FIFO is empty.
        run_to_us(200); // drained, yet no byte gets in
        EXPECT_EQ(get("fifo_bytes"), 0) << c.what;
        EXPECT_EQ(get("lost_bytes"), c.lost_bytes + 20) << c.what;
        write(control, timed); // the next command clears bit 3 and the first lost scan
        EXPECT_EQ(read(control), 0) << c.what;
        EXPECT_EQ(get("overflow_now"), 0) << c.what;
        EXPECT_EQ(get("first_lost_scan"), -1) << c.what;
        // The restart at 200 us runs its first scan from 210 to 211, and its index starts at 0.
        run_to_us(211);
        EXPECT_EQ(Fields(drain(fifo, 2)).next(2), word_of(4, 0, 0)) << c.what;
    }
}

// An hour of 20 us scans every other 15 us start into an overflowed FIFO:
// every scan, drop and lost byte is counted as if each had run.
TEST_F(Mrv4267cModel, a_long_overflowed_timed_run_counts_every_scan) {
    // 20 us scans on a 15 us period.
    load(mrv4267cs, "signal: self-describing");
    program({analog(0, 0, 10), analog(1, 0, 10)}, 15 * ticks_per_us);
    write(control, timed);
    set("overflow_now", 1);
    // 3.6e9 us is 3.6e12 ns, within run_to_us's int64. Starts come every 15 us; 2.4e8 - 1 fall
    // before 3.6e9 - 2 and every other one runs: 1.2e8 scans, 1.2e8 - 1 drops. The last, from
    // 3.6e9 - 15, has had its first entry end at 3.6e9 - 5, giving 2 lost bytes.
    run_to_us(3.6e9 - 2); // scans start at 15 + 30j us; the last one is half done
    EXPECT_EQ(get("scans"), 120000000);
    EXPECT_EQ(get("dropped_triggers"), 120000000 - 1);
    EXPECT_EQ(get("lost_bytes"), (120000000 - 1) * 4.0 + 2);
    EXPECT_EQ(get("first_lost_scan"), 0);
    // Counter 1 gains one count per scan start, 1.2e8 in all.
    EXPECT_EQ(get("counter:1"), 120000000);
    EXPECT_EQ(get("fifo_bytes"), 0);
    // The last scan ends at 3.6e9 + 5 with all 4 bytes lost, and the start at 3.6e9 fell inside it
    // and was dropped.
    run_to_us(3.6e9 + 10);
    EXPECT_EQ(get("dropped_triggers"), 120000000);
    EXPECT_EQ(get("lost_bytes"), 120000000 * 4.0);
    // The restart at 3.6e9 + 10 puts the first scan at + 25 and its first word at 3.6e9 + 35,
    // where the drain reads it.
    write(control, timed);
    run_to_us(3.6e9 + 10 + 25);
    EXPECT_EQ(Fields(drain(fifo, 2)).next(2), word_of(0, 0, 0));
}

TEST_F(Mrv4267cModel, the_fill_level_is_what_416_latched_last) {
    // A depth of 65535, the largest the option takes, so the level needs both bytes.
    load(mrv4267cl, "fifo_depth: 65535");
    // Each scan_index entry takes 1 us and brings 4 bytes.
    std::vector<uint32_t> list(128, scan_index); // 512 bytes in 128 us
    // A 128 us period, so scans start at 128, 256 and on.
    program(list, 128 * ticks_per_us);
    write(control, timed);
    // 75 us into the first scan, 75 entries are done: 300 bytes.
    run_to_us(128 + 75); // 75 entries: 300 bytes
    write(fill_low, 1);
    // At 256 the first scan is complete at 512 bytes and the second has brought none yet.
    run_to_us(128 + 128);
    EXPECT_EQ(get("fifo_bytes"), 512);
    // The latch still holds 300: low byte 44, high byte 1.
    EXPECT_EQ(read(fill_low), 300 & 0xFF); // the latch holds
    EXPECT_EQ(read(fill_high), 300 >> 8);
    write(fill_low, 2); // only 1 latches
    // 420 takes no write at all; this and the 2 above are both ignored.
    write(fill_high, 1);
    EXPECT_EQ(get("ignored_writes"), 2);
    EXPECT_EQ(read(fill_low), 300 & 0xFF);
    EXPECT_EQ(fill_level(), 512);
    // By 16640 us, 129 scans would bring 66048 bytes, beyond 65535, so bytes are lost and the
    // latched level reads the full depth.
    run_to_us(128 * 130);
    EXPECT_GT(get("lost_bytes"), 0);
    EXPECT_EQ(fill_level(), 65535);
}

// Presets load into the counters, counters into the caches; register 800
// shows caches (1) or status bytes (0) at 528 + 32k.
TEST_F(Mrv4267cModel, counters_presets_caches_and_the_views) {
    load(mrv4267cs, "signal: fixed");
    // write_cell and read_cell touch one cell, write_port and read_port four cells as one word,
    // pulses adds pulses to the counter named by offset, check_key compares a model key.
    enum Kind { write_cell, write_port, read_cell, read_port, pulses, check_key };
    const struct Step {
        Kind kind;
        uint32_t offset; // or counter, for pulses
        uint32_t value;
        const char* key = "";
    } steps[] = {
        {write_port, counter_port, 0x01020304},
        {write_port, counter_port + 32, 0xA0B0C0D0},
        {check_key, 0, 0x01020304, "preset:0"},
        {check_key, 0, 0, "counter:0"},
        {write_cell, load_presets, 3},
        {read_port, counter_port, 0x01020304},
        {read_port, counter_port + 32, 0xA0B0C0D0},
        {pulses, 0, 5},
        {read_port, counter_port, 0x01020309},
        {write_cell, capture, 1},
        {check_key, 0, 0x01020309, "cache:0"},
        {check_key, 0, 0, "cache:1"},
        {write_cell, view, 1},
        {read_port, view_port, 0x01020309},
        {pulses, 0, 1},
        {read_port, view_port, 0x01020309}, // the cache holds
        {write_cell, capture, 0xFF},
        {read_port, view_port, 0x0102030A},
        {read_port, view_port + 32, 0xA0B0C0D0},
        {write_port, view_port + 32, 0x11223344}, // view 1: aux
        {check_key, 0, 0x11223344, "aux:1"},
        {check_key, 0, 0xA0B0C0D0, "cache:1"},
        {check_key, 0, 0, "status:1"},
        {write_cell, view, 0},
        {read_cell, view_port + 32, 0},
        {write_cell, view_port + 32, 0x5A}, // view 0: status byte
        {check_key, 0, 0x5A, "status:1"},
        {read_cell, view_port + 32, 0x5A},
        {read_cell, view_port + 36, 0},
        {check_key, 0, 0x11223344, "aux:1"},
        {write_cell, view, 2}, // no view
        {read_cell, view_port + 32, 0},
        {read_cell, view, 2},
        {write_cell, load_presets, 2}, // counter 1 only
        {read_port, counter_port, 0x0102030A},
        {read_port, counter_port + 32, 0xA0B0C0D0},
        {read_cell, load_presets, 2},
        {check_key, 0, 0, "ignored_writes"},
        {check_key, 0, 0, "partial_commits"},
        {write_cell, counter_port + 12, 0x7F}, // the top byte alone commits
        {check_key, 0, 0x7F020304, "preset:0"},
        {check_key, 0, 1, "partial_commits"},
    };
    // Counter 0 gets preset 0x01020304 plus 5 pulses, 0x01020309; capture 1 caches counter 0 only,
    // 0xFF all. Under view 1 a write at 560 goes to aux:1 and leaves the cache; under view 0 only
    // the first cell of a counter's block holds its status byte; view 2 shows nothing yet reads
    // back 2. load_presets 2 reloads counter 1 only, and the last top-byte write reuses 04, 03, 02
    // left in the lower cells.
    for (size_t i = 0; i < std::size(steps); ++i) {
        const Step& s = steps[i];
        switch (s.kind) {
        case write_cell:
            write(s.offset, s.value);
            break;
        case write_port:
            write32(s.offset, s.value);
            break;
        case read_cell:
            EXPECT_EQ(read(s.offset), s.value) << "step " << i;
            break;
        case read_port:
            EXPECT_EQ(read32(s.offset), s.value) << "step " << i;
            break;
        // For pulses the offset field names the counter.
        case pulses:
            set("pulses:" + std::to_string(s.offset), s.value);
            break;
        case check_key:
            EXPECT_EQ(get(s.key), s.value) << "step " << i << ": " << s.key;
            break;
        }
    }
}

TEST_F(Mrv4267cModel, realistic_counters_count_at_their_rates_and_wrap_at_32_bits) {
    // Times half a pulse away from the next one.
    load(mrv4267ce, "counter0_rate: 1000, counter1_rate: 200000");
    // At 1000 per second counter 0 has 10.5 pulses by 10502.5 us; at 200000 counter 1 has 2100.5.
    run_to_us(10502.5);
    EXPECT_EQ(get("counter:0"), 10);
    EXPECT_EQ(get("counter:1"), 2100);
    write32(counter_port, 0xFFFFFFFE);
    // Counter 0 reloads to 0xFFFFFFFE at 10502.5 us.
    write(load_presets, 1);
    run_to_us(13502.5);
    // Three pulses by 13502.5 us take it through 0xFFFFFFFF and 0 to 1.
    EXPECT_EQ(read32(counter_port), 1u);
    set("counter_rate:0", 0);
    run_to_us(20002.5);
    // A rate of 0 holds counter 0 at 1, while counter 1 reaches 20002.5 * 0.2 = 4000.5, read as
    // 4000.
    EXPECT_EQ(get("counter:0"), 1);
    EXPECT_EQ(get("counter:1"), 4000);
    set("signal", 0); // self-describing counters count scan starts, not time
    run_to_us(30000);
    // No run is started, so there are no scan starts and counter 1 stays at 4000.
    EXPECT_EQ(get("counter:1"), 4000);
}

TEST_F(Mrv4267cModel, analog_outputs_take_16_bit_codes_over_the_jumpered_range) {
    const struct Case {
        uint32_t device_id;
        const char* options;
        uint32_t k;
        uint16_t code;
        double volts;
    } cases[] = {
        {mrv4267cs, "", 0, 0xABC0, 5.0 * 0xABC0 / 65536},
        {mrv4267cs, "ao_jumper: unipolar", 1, 0xFFFF, 5.0 - 5.0 / 65536},
        {mrv4267cs, "ao_jumper: bipolar", 0, 0x8000, 0.0},
        {mrv4267cs, "ao_jumper: bipolar", 1, 0x0000, -5.0},
    };
    // Unipolar, the default, maps code c to 5 * c / 65536 V; the bipolar cases expect 0x8000 at 0
    // V and 0 at -5 V.
    for (const Case& c : cases) {
        load(c.device_id, c.options);
        // Output k has its low byte at 64 + 8k and its high byte one cell on.
        write(analog_output + 8 * c.k, c.code & 0xFF);
        write(analog_output + 8 * c.k + 4, c.code >> 8);
        const std::string k = std::to_string(c.k);
        EXPECT_EQ(get("ao_code:" + k), c.code) << c.options;
        EXPECT_NEAR(get("ao_volts:" + k), c.volts, 1e-9) << c.options;
        EXPECT_EQ(read(analog_output + 8 * c.k), c.code & 0xFF);
        EXPECT_EQ(read(analog_output + 8 * c.k + 4), c.code >> 8);
        // The other output keeps code 0.
        EXPECT_EQ(get("ao_code:" + std::to_string(1 - c.k)), 0);
    }
    // 64 and 76 are output 0's low byte and output 1's high byte; on these variants both writes
    // are ignored.
    for (uint32_t id : {mrv4267cl, mrv4267ce}) { // no outputs: writes ignored
        load(id);
        write(analog_output, 0x12);
        write(analog_output + 12, 0x34);
        EXPECT_EQ(read(analog_output), 0);
        EXPECT_EQ(get("ignored_writes"), 2);
        double value = 0;
        expect_refused(zk_sim_get(card, "ao_code:0", &value), "has no analog outputs", "ao_code");
    }
}

// With the switch on, 0x1F0 + k is valid, brings 16 bits, and a start loads
// the counter with the counterpart's setting at 128 + 8k.
TEST_F(Mrv4267cModel, the_compatibility_switch_samples_16_bit_counters_from_their_settings) {
    load(mrv4267cs, "signal: self-describing");
    // Bit 0 of the switch turns it on.
    write(compat_switch, 1);
    write(compat_modes, 4);
    // Setting 1 sits at 128 + 8 = 136 for the low byte and 140 for the high.
    write(compat_setting + 8, 1000 & 0xFF);
    write(compat_setting + 12, 1000 >> 8);
    EXPECT_EQ(get("compat"), 1);
    EXPECT_EQ(get("compat_counter_modes"), 4);
    EXPECT_EQ(get("compat_setting:1"), 1000);
    EXPECT_EQ(read(compat_setting + 8), 1000 & 0xFF);
    set("pulses:0", 77);
    // 2 + 2 + 4 = 8 bytes a scan; the one-tick divider is for the start check.
    program({analog(0, 0, 10), short_counter(1), scan_index}, 1);
    write(control, triggered);
    ASSERT_EQ(read(control), 0);
    // The start loads counter 1 from setting 1 because short_counter(1) is in the list.
    EXPECT_EQ(get("counter:1"), 1000);
    set("pulses:1", 65536); // above the 16 bits the entry brings
    for (uint32_t k = 0; k < 3; ++k) {
        set("trigger", 1);
        // 100 us between triggers leaves each 12 us scan time to finish.
        run_for_us(100);
    }
    Fields fields(drain(fifo, 3 * 8));
    for (uint32_t k = 0; k < 3; ++k) {
        EXPECT_EQ(fields.next(2), word_of(0, 0, k));
        // Counter 1 holds 1000 + 65536 before the first start and gains one per start; its low 16
        // bits are 1001, 1002, 1003.
        EXPECT_EQ(fields.next(2), 1000 + k + 1);
        EXPECT_EQ(fields.next(4), k);
    }
    EXPECT_TRUE(fields.done());
    EXPECT_EQ(get("counter:0"), 77 + 3); // not in the list: not loaded
    write(compat_switch, 0); // the running list stays as it started
    set("trigger", 1);
    run_for_us(100);
    // The fourth scan still brings its 8 bytes with the switch off.
    EXPECT_EQ(get("fifo_bytes"), 8);
    write(control, triggered); // the next start checks with the switch off
    EXPECT_EQ(read(control), start_refused);
}

TEST_F(Mrv4267cModel, fixed_and_realistic_analog_words) {
    const struct Case {
        const char* options;
        uint32_t entry;
        double start_us; // the entry ends 10 us later
        uint16_t word;
    } cases[] = {
        {"signal: fixed", analog(3, 0, 10), 0, 0x1234},
        {"signal: realistic", analog(0, 0, 10), 249990, 45872},  // 1 Hz sine at its 4 V peak, 14 bits
        {"signal: realistic", analog(0, 5, 10), 249990, 0xFFFC}, // clipped at the top of +-0.3125 V
        {"signal: realistic", analog(1, 0, 10), 312490, 36044}, // 2 Hz ramp at 5/8: 1 V
        {"signal: realistic", analog(1, 0, 10), 62490, 22936},  // at 1/8: -3 V
    };
    for (const Case& c : cases) {
        // A fresh card each case; every sample is taken as the entry ends, 10 us after start_us.
        load(mrv4267ce, c.options);
        set("fixed_input:3", 0x1234);
        program({c.entry}, 0);
        write(control, single_scans);
        // The entry ends at 250000 us, a quarter of the 1 Hz period, or at 312500 and 62500 us,
        // 5/8 and 1/8 of the 500 ms ramp period. Each realistic word is a multiple of 4, 14 bits
        // in a 16-bit word.
        run_to_us(c.start_us);
        write(single, 1);
        run_to_us(c.start_us + 10);
        EXPECT_EQ(Fields(drain(single_data, 2)).next(2), c.word) << c.options << " " << c.start_us;
    }
}

TEST_F(Mrv4267cModel, ports_outputs_the_timer_and_the_uart_window) {
    load(mrv4267cl, "input_byte0: 0x3C, input_byte1: 0xC3");
    EXPECT_EQ(read(input_0), 0x3C);
    EXPECT_EQ(read(input_1), 0xC3);
    set("input:1", 0x81);
    EXPECT_EQ(read(input_1), 0x81);
    EXPECT_EQ(get("input:0"), 0x3C);
    write(input_0, 0xFF); // inputs take no writes
    write(input_1, 0xFF);
    // 1020 is the last cell of the window, and no register sits there.
    write(1020, 1); // nor does an offset without a register
    EXPECT_EQ(get("ignored_writes"), 3);
    EXPECT_EQ(read(input_0), 0x3C);
    const struct {
        uint32_t offset;
        uint8_t value;
        const char* key;
    } stored[] = {
        {output_port, 0xA5, "output_latch"}, {output_enables, 2, "output_enable"},
        {output_value, 0x77, "output_value"}, {view, 1, "view"},
    };
    // Each of these registers holds what was written and reports it under its key.
    for (const auto& s : stored) {
        write(s.offset, s.value);
        EXPECT_EQ(read(s.offset), s.value) << s.key;
        EXPECT_EQ(get(s.key), s.value) << s.key;
    }
    // 384 takes the mask on write and gives the status on read.
    write(irq_mask, 0x10);
    // With period 3 the timer has expired once by 3000 us and raised bit 0x10.
    write(timer_period, 3);
    run_to_us(3000);
    EXPECT_EQ(read(irq_status), 0x10);
    // Writing the bit to 388 clears it in the status.
    write(irq_ack, 0x10);
    EXPECT_EQ(read(irq_status), 0);
    EXPECT_EQ(get("expiries"), 1);

    // UART accesses go straight through the UART window's entries, at offsets 0, 4 and 8.
    EXPECT_EQ(uart_.read8(uart_.context, 0), 0);
    uart_.write32(uart_.context, 4, 0x55);
    uart_.write32(uart_.context, 8, 0x55);
    // Each UART access counts, and none adds to ignored_writes, which stays at the 3 from above.
    EXPECT_EQ(get("uart_accesses"), 3);
    EXPECT_EQ(get("ignored_writes"), 3);
}

// The stall knob holds the host's access to one offset, outside the card's
// lock, the set number of times.
TEST_F(Mrv4267cModel, the_stall_knob_delays_accesses_to_its_offset) {
    load(mrv4267cs);
    // By default the stall offset is control, 448.
    EXPECT_EQ(get("stall_offset"), control);
    set("stall_offset", fill_low);
    set("stall_ms", 20);
    set("stall_count", 3);
    // Measures the wall-clock time one access takes.
    const auto took = [](auto&& access) {
        const auto before = std::chrono::steady_clock::now();
        access();
        return std::chrono::steady_clock::now() - before;
    };
    // An access at another offset uses up no stall.
    read(control); // another offset: no stall
    EXPECT_EQ(get("stall_count"), 3);
    // A write and a read at the offset each wait at least 20 ms and use up two of the three
    // stalls.
    EXPECT_GE(took([&] { write(fill_low, 1); }), std::chrono::milliseconds(20));
    EXPECT_GE(took([&] { read(fill_low); }), std::chrono::milliseconds(20));
    EXPECT_EQ(get("stall_count"), 1);
    set("stall_offset", 0);
    // Even with stall offset 0, an access at offset 0 of the UART window does not stall.
    uart_.read8(uart_.context, 0); // the UART window never stalls
    EXPECT_EQ(get("stall_count"), 1);

    // A long stall ends when the test releases it.
    set("stall_offset", fill_low);
    set("stall_ms", 60000);
    // The host thread blocks in a 60 s stall; stall_count reaching 0 shows the stall has begun,
    // the release ends it, and the whole must take well under 30 s.
    EXPECT_LT(took([&] {
                  std::thread host([&] { read(fill_low); });
                  while (get("stall_count") != 0) std::this_thread::yield();
                  set("stall_release", 1);
                  // Joining before took returns keeps the thread from outliving the references it
                  // captured.
                  host.join();
              }),
              std::chrono::seconds(30));
}

TEST_F(Mrv4267cModel, every_id_gets_the_model_and_bad_fixture_entries_are_refused) {
    for (uint32_t id : {mrv4267cl, mrv4267cs, mrv4267ce}) {
        load(id);
        // Defaults all three variants share: depth 32768 and signal 1.
        EXPECT_EQ(get("fifo_depth"), 32768) << std::hex << id;
        EXPECT_EQ(get("signal"), 1) << std::hex << id;
    }
    // The card is closed and the system reset so the add_card calls below start from an empty
    // system.
    close();
    ASSERT_EQ(zk_sim_reset(), ZK_SIM_OK);
    // This id is refused behind the other bridge.
    expect_refused(zk_sim_add_card("{bridge: ox9162, device_id: 0x240, bus: 1, slot: 1}"),
                   "the MRV-4267CL (0x240) sits behind an OX952 bridge only", "OX9162");
    // No variant has id 0x241, even with the model named.
    expect_refused(zk_sim_add_card("{bridge: ox952, device_id: 0x241, bus: 1, slot: 1, model: mrv4267c}"),
                   "no card with device id 0x241", "0x241");
    const struct {
        uint32_t device_id;
        const char* options;
        const char* text;
    } cases[] = {
        {mrv4267cs, "signal: noise", "option signal: 'noise'"},
        {mrv4267cs, "fifo_depth: 0", "fifo_depth is from 1"},
        {mrv4267cs, "fifo_depth: 65536", "is above 65535"},
        {mrv4267cs, "fifo_depth: 1.5", "not a decimal"},
        {mrv4267cl, "ao_jumper: bipolar", "the MRV-4267CL has no analog outputs"},
        {mrv4267cs, "ao_jumper: sideways", "unipolar or bipolar"},
        {mrv4267cs, "counter0_rate: -1", "counter0_rate is from 0"},
        {mrv4267cs, "counter1_rate: 2e9", "counter1_rate is from 0"},
        {mrv4267cs, "counter1_rate: fast", "is not a number"},
        {mrv4267cs, "input_byte0: 256", "is above 255"},
        {mrv4267cs, "input_byte2: 1", "unknown option 'input_byte2'"},
        {mrv4267cs, "clock_scale: 0", "clock_scale must be positive"},
        {mrv4267cs, "manual_clock: 2", "manual_clock is 0 or 1"},
        {mrv4267cs, "refuse_start: 1", "unknown option 'refuse_start'"},
    };
    // Each bad option gives its own text; refuse_start is a knob, not an option, so the fixture
    // entry refuses it.
    for (const auto& c : cases) {
        // Each entry fits in 256 bytes with these options.
        char entry[256];
        std::snprintf(entry, sizeof entry, "{bridge: ox952, device_id: 0x%X, bus: 1, slot: 1, options: {%s}}",
                      c.device_id, c.options);
        expect_refused(zk_sim_add_card(entry), c.text, entry);
    }
}

TEST_F(Mrv4267cModel, bad_keys_and_values_are_refused_with_a_text) {
    load(mrv4267cl);
    // NaN must fail both the whole-number and the from-0 checks.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* key;
        bool get;
        double value;
        const char* text;
    } cases[] = {
        {"input:2", false, 1, "needs an index from 0 to 1"},
        {"input:x", true, 0, "needs an index from 0 to 1"},
        {"input:-1", true, 0, "needs an index from 0 to 1"},
        {"input", true, 0, "needs an index from 0 to 1"},
        {"input:0", false, 256, "input is a whole number from 0 to 255"},
        {"input:0", false, 0.5, "input is a whole number"},
        {"fixed_input:32", true, 0, "needs an index from 0 to 31"},
        {"fixed_input:0", false, 65536, "fixed_input is a whole number from 0 to 65535"},
        {"pulses:2", false, 1, "needs an index from 0 to 1"},
        {"pulses:0", false, -1, "pulses is a whole number"},
        {"pulses:0", false, nan, "pulses is a whole number"},
        {"pulses:0", true, 0, "pulses can only be set"},
        {"counter_rate:0", false, -5, "counter_rate is from 0"},
        {"counter:0", false, 1, "counter can only be read"},
        {"list_entry:128", true, 0, "needs an index from 0 to 127"},
        {"delay:1x", true, 0, "needs an index from 0 to 127"},
        {"ao_volts:0", true, 0, "the MRV-4267CL has no analog outputs"},
        {"mode", false, 2, "mode can only be read"},
        {"lost_bytes", false, 0, "lost_bytes can only be read"},
        {"signal", false, 3, "signal is a whole number from 0 to 2"},
        {"trigger", false, 0.5, "trigger is a whole number"},
        {"trigger", false, -1, "trigger is a whole number"},
        {"refuse_start", false, 2, "refuse_start is 0 or 1"},
        {"overflow_now", false, 0.5, "overflow_now is 0 or 1"},
        {"pause_after_entry", false, 128, "pause_after_entry is a whole number from 0 to 127"},
        {"pause_us", false, -1, "pause_us is from 0"},
        {"pause_us", false, nan, "pause_us is from 0"},
        {"stall_offset", false, 2, "stall_offset is a multiple of 4"},
        {"stall_offset", false, 1024, "stall_offset is a whole number from 0 to 1020"},
        {"stall_ms", false, 1e9, "stall_ms must be a number from 0 to 60000"},
        {"stall_count", false, 0.5, "stall_count is a whole number"},
        {"stall_release", false, 0, "stall_release is 1, not 0"},
        {"clock_scale", false, -1, "clock_scale must be positive"},
        {"advance_us", false, -5, "advance_us must be finite and not negative"},
        {"raise", false, 256, "raise takes the bits of a byte"},
        {"temperature", false, 1, "no key 'temperature'"},
        {"temperature", true, 0, "no key 'temperature'"},
        {"mode:1", true, 0, "no key 'mode:1'"},
    };
    // value only receives gets; what refused calls leave in it is not checked.
    double value = 0;
    for (const auto& c : cases) {
        // c.get picks zk_sim_get or zk_sim_set on the same card.
        const int result = c.get ? zk_sim_get(card, c.key, &value) : zk_sim_set(card, c.key, c.value);
        expect_refused(result, c.text, c.key);
    }
}

} // namespace
