// The OX16C950 UART of the virtual MRK cards and the microcontroller behind
// it: register banking, the set-up state that lets bytes through, the reply
// to an information request, its knobs, flow control and the channel reset,
// all on a manual card clock.
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "mrk_model_support.h"

namespace {

using namespace mrk_test;

// UART registers as the OX16C950's manual numbers them.
constexpr unsigned rbr = 0, thr = 0, dll = 0, ier = 1, dlm = 1, fcr = 2, isr = 2, efr = 2, lcr = 3, mcr = 4,
                   lsr = 5, icr = 5, msr = 6, spr = 7;
// Line status register bits checked below; thr_empty | transmitter_empty (0x60) is what LSR reads
// when nothing is being sent or received.
constexpr uint8_t data_ready = 0x01, overrun = 0x02, thr_empty = 0x20, transmitter_empty = 0x40;
// Written to SPR before a write to ICR to reach the channel reset; the reset test shows that only
// a following 0 resets, and the set-up sequence itself begins with exactly this pair.
constexpr uint8_t select_csr = 0x0C;

// One register write: the register number as the UART sees it and the byte written there.
struct Pair {
    unsigned reg;
    uint8_t value;
};
// The card's set-up sequence: reset, trigger levels, flow control levels,
// automatic RTS, divisor 2, 8N1, no interrupts, FIFOs on, RTS.
const std::vector<Pair> setup_sequence = {
    {lcr, 0x00}, {spr, 0x0C}, {icr, 0x00}, {spr, 0x00}, {icr, 0x20}, {spr, 0x06}, {icr, 0x3C}, {spr, 0x07}, {icr, 0x78},
    {lcr, 0xBF}, {efr, 0x50}, {lcr, 0x80}, {dll, 0x02}, {dlm, 0x00}, {lcr, 0x03}, {ier, 0x00}, {fcr, 0x01}, {mcr, 0x02},
};

// Match the initial knob values that the knob test reads back: byte 0 of a reply arrives 20000 us
// after the request has left, and byte i arrives 10 i us after that.
constexpr double default_latency_us = 20000, default_byte_time_us = 10;
// "{00" + 96 text characters as two hex digits each (192) + "00}" = 3 + 192 + 3 = 198 bytes.
constexpr size_t reply_size = 198;

// Our own reading of the reply: "{00", two upper-case hex digits per text
// character, "00}"; none when anything is off.
std::optional<std::string> decode_reply(const std::string& reply) {
    // A wrong length or a wrong frame gives nullopt, so a truncated reply, an extra byte or stale
    // bytes in front fail the comparison instead of decoding only in part.
    if (reply.size() != reply_size || reply.compare(0, 3, "{00") != 0 || reply.compare(195, 3, "00}") != 0)
        return std::nullopt;
    // Only upper-case hex digits are accepted; 'a' to 'f' give -1 and reject the whole reply.
    const auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string text;
    // i steps 3, 5, ..., 193: 96 digit pairs between the frames.
    for (size_t i = 3; i < 195; i += 2) {
        const int high = digit(reply[i]), low = digit(reply[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        // The first digit is the high nibble: "4D" gives 4 << 4 | 13 = 0x4D.
        text += char(high << 4 | low);
    }
    return text;
}

// Builds the 96-character card text: each line is padded or cut to 16 characters, then the whole
// is padded or cut to 96, six lines; "FW 23.7" becomes those 7 characters and 9 spaces.
std::string lines(const std::vector<std::string>& sixteen_each) {
    std::string text;
    for (std::string line : sixteen_each) {
        line.resize(16, ' ');
        text += line;
    }
    text.resize(96, ' ');
    return text;
}

// Helpers for the UART tests on top of MrkModel; card time moves only through run_us, so byte
// arrival times come out as exact whole microseconds.
class McuUart : public MrkModel {
protected:
    // Writes the pairs in order; order matters because the LCR value written earlier decides which
    // register a later offset reaches, as the banking test shows.
    void set_up(const std::vector<Pair>& sequence = setup_sequence) {
        for (const Pair& pair : sequence) uart_write(pair.reg, pair.value);
    }
    // Sends bytes as the card's link does: each once the holding register is
    // empty. Returns the card time at which the last byte has left.
    double send(const std::string& bytes) {
        for (const char c : bytes) {
            // Polls LSR in 1 us steps; after just over 1000 waits it records a failure and returns
            // the current time, so the caller's receive still runs and reports what did arrive.
            for (int waited = 0; !(uart_read(lsr) & thr_empty); ++waited) {
                if (waited > 1000) {
                    ADD_FAILURE() << "the transmitter stays busy";
                    return now_us();
                }
                run_us(1);
            }
            uart_write(thr, uint8_t(c));
        }
        // The last byte has just been written, so it has left one byte time later; byte_time_us is
        // read from the card, so a changed knob moves this time as well.
        return now_us() + get("byte_time_us");
    }
    // Every byte received up to for_us after since_us, read as it arrives,
    // with its arrival time from since_us (1 us steps).
    std::pair<std::string, std::vector<double>> receive(double since_us, double for_us) {
        // Runs 1 us at a time and empties the FIFO after each step, so every arrival is a whole
        // number of microseconds after since_us; with the defaults, byte i of a reply arrives at
        // 20000 + 10 i.
        std::string bytes;
        std::vector<double> arrivals;
        while (now_us() < since_us + for_us) {
            run_us(1);
            while (uart_read(lsr) & data_ready) {
                bytes += char(uart_read(rbr));
                arrivals.push_back(now_us() - since_us);
            }
        }
        return {bytes, arrivals};
    }
    // 30000 us covers a default reply, whose last byte arrives at 20000 + 197 × 10 = 21970 us.
    std::string request_and_receive(double for_us = 30000) {
        set_up();
        const double sent = send("{0000}");
        return receive(sent, for_us).first;
    }
    // Reads what waits, n bytes at most.
    std::string drain(size_t n = 1000) {
        // Stops at n bytes or when data ready clears, so the flow control test can read the FIFO
        // down to exact levels.
        std::string bytes;
        while (bytes.size() < n && (uart_read(lsr) & data_ready)) bytes += char(uart_read(rbr));
        return bytes;
    }
};

// The 96 '#' characters fill the text with no padding, and "A~ z{}" shows that braces in the text
// are sent as hex, so they cannot end the frame early.
TEST_F(McuUart, a_request_brings_the_text_as_upper_case_hex_between_braces) {
    const struct {
        uint32_t device_id;
        std::string options;
        std::string text;
    } cases[] = {
        {mrk4959c, "", lines({"MRK-4959C", "FW 23.7", "SN 00000001", "VIRTUAL CARD"})},
        {mrk4959e, "", lines({"MRK-4959E", "FW 23.7", "SN 00000001", "VIRTUAL CARD"})},
        {mrk4262c, "", lines({"MRK-4262C", "FW 24.20", "SN 00000001", "VIRTUAL CARD"})},
        {mrk4262e, "mcu_text: \"A~ z{}\"", lines({"A~ z{}"})},
        {mrk4959c, "mcu_text: \"" + std::string(96, '#') + "\"", std::string(96, '#')},
    };
    // Each case loads a fresh card, so mcu_requests counts only this case's request.
    for (const auto& c : cases) {
        load(c.device_id, c.options);
        set_up();
        EXPECT_EQ(get("uart_setup_ok"), 1) << c.options;
        const std::string reply = receive(send("{0000}"), 30000).first;
        EXPECT_EQ(decode_reply(reply), c.text) << c.device_id << " " << c.options << ": " << reply;
        // Every byte between the frames is an upper-case hex digit, not only the ones that
        // decode_reply read.
        for (const char digit : reply.substr(3, 192))
            EXPECT_TRUE((digit >= '0' && digit <= '9') || (digit >= 'A' && digit <= 'F')) << digit;
        EXPECT_EQ(get("mcu_requests"), 1);
        EXPECT_EQ(get("rx_lost"), 0);
    }
}

// pair indexes setup_sequence: 4 is ICR 0x20, 6 and 8 are the FCL and FCH writes, 0x3C (60) and
// 0x78 (120), 10 is EFR, 12 and 13 the divisor, 14 LCR 0x03, 16 FCR and 17 MCR; any single change
// makes uart_setup_ok 0, and the microcontroller then neither counts the request nor replies.
TEST_F(McuUart, bytes_reach_the_microcontroller_only_in_the_set_up_state) {
    const struct {
        const char* what;
        int pair; // of the set-up sequence changed, -1 none
        uint8_t value;
    } cases[] = {
        {"the set-up state", -1, 0},     {"divisor 3", 12, 0x03},        {"divisor high byte 1", 13, 0x01},
        {"7 data bits", 14, 0x02},       {"FIFOs off", 16, 0x00},        {"no automatic RTS", 10, 0x10},
        {"normal trigger levels", 4, 0}, {"FCL 59", 6, 59},              {"FCH 121", 8, 121},
        {"RTS not asserted", 17, 0x00},  {"loopback with RTS", 17, 0x12}, {"LCR left at 0xBF", 14, 0xBF},
    };
    for (const auto& c : cases) {
        load(mrk4959c);
        std::vector<Pair> sequence = setup_sequence;
        if (c.pair >= 0) sequence[size_t(c.pair)].value = c.value;
        set_up(sequence);
        // A bool is compared with a value read as a number, so true must read as 1 and false as 0.
        const bool set_up_state = c.pair < 0;
        EXPECT_EQ(get("uart_setup_ok"), set_up_state) << c.what;
        const std::string reply = receive(send("{0000}"), 30000).first;
        EXPECT_EQ(get("mcu_requests"), set_up_state) << c.what;
        EXPECT_EQ(reply.size(), set_up_state ? reply_size : 0) << c.what;
    }
}

// mcu_silent removes the reply, so only the parser's count matters: bytes around a whole frame are
// ignored, and a new '{' starts the frame again, so "{00{0000}" and "{{0000}}" each count once.
TEST_F(McuUart, the_microcontroller_drops_everything_but_a_whole_request) {
    const struct {
        const char* sent;
        double requests;
    } cases[] = {
        {"{0000}", 1}, {"{000}", 0}, {"{0001}", 0}, {"x{0{0000}y", 1}, {"{00{0000}", 1}, {"0000}", 0}, {"{{0000}}", 1},
    };
    for (const auto& c : cases) {
        load(mrk4262c);
        set("mcu_silent", 1); // only the parser counts here
        set_up();
        receive(send(c.sent), 100);
        EXPECT_EQ(get("mcu_requests"), c.requests) << c.sent;
    }
}

// The steps build on each other: DLL and DLM written under LCR 0x80 still read back under 0xBF,
// EFR answers at offset 2 only under 0xBF, where 0x03 and 0x80 show ISR (0x01), and a write to MSR
// changes nothing.
TEST_F(McuUart, registers_are_banked_by_lcr) {
    load(mrk4959c);
    const struct {
        uint8_t lcr_value;
        unsigned reg;
        int write; // -1: read only
        uint8_t reads;
    } steps[] = {
        {0x80, dll, 0x12, 0x12}, {0x80, lsr, -1, 0x60},   {0x80, dlm, 0x34, 0x34}, {0x03, ier, 0x05, 0x05},
        {0x80, dll, -1, 0x12},   {0x80, dlm, -1, 0x34},   {0xBF, efr, 0x50, 0x50}, {0xBF, dll, -1, 0x12},
        {0x03, isr, -1, 0x01},   {0x80, isr, -1, 0x01},   {0x03, fcr, 0x01, 0x01}, {0xBF, efr, -1, 0x50},
        {0x03, ier, -1, 0x05},   {0x03, spr, 0x5A, 0x5A}, {0xBF, spr, -1, 0x5A},   {0x03, mcr, 0x0B, 0x0B},
        {0x80, msr, 0xFF, 0x00}, {0x03, rbr, -1, 0x00},   {0x80, lcr, -1, 0x80},
    };
    for (const auto& s : steps) {
        uart_write(lcr, s.lcr_value);
        // A write of -1 marks a step that only reads.
        if (s.write >= 0) uart_write(s.reg, uint32_t(s.write));
        EXPECT_EQ(uart_read(s.reg), s.reads) << "LCR " << int(s.lcr_value) << " register " << s.reg;
    }
}

// The default reply serves as reference; each case sets knobs on a fresh card and checks arrival =
// latency + i × byte time, plus the pause for bytes from pause_before on, so with a 3 ms pause
// before byte 50, byte 49 arrives at 20490 and byte 50 at 23500.
TEST_F(McuUart, the_reply_starts_after_the_latency_and_its_bytes_follow_one_byte_time_apart) {
    load(mrk4959e);
    const std::string whole = request_and_receive();
    ASSERT_TRUE(decode_reply(whole)) << whole;
    struct Knob {
        const char* key;
        double value;
    };
    const struct {
        const char* what;
        std::vector<Knob> knobs;
        double latency_us, byte_time_us;
        size_t bytes;
        int pause_before;
        double pause_us;
        int replaced;
    } cases[] = {
        {"defaults", {}, default_latency_us, default_byte_time_us, reply_size, -1, 0, -1},
        {"latency 5 ms", {{"mcu_latency_us", 5000}}, 5000, default_byte_time_us, reply_size, -1, 0, -1},
        {"byte time 25 us", {{"byte_time_us", 25}}, default_latency_us, 25, reply_size, -1, 0, -1},
        {"silent", {{"mcu_silent", 1}}, default_latency_us, default_byte_time_us, 0, -1, 0, -1},
        {"stop after 100", {{"mcu_stop_after", 100}}, default_latency_us, default_byte_time_us, 100, -1, 0, -1},
        {"pause 3 ms before byte 50",
         {{"mcu_pause_before", 50}, {"mcu_pause_us", 3000}},
         default_latency_us,
         default_byte_time_us,
         reply_size,
         50,
         3000,
         -1},
        {"pause before byte 0 adds to the latency",
         {{"mcu_pause_before", 0}, {"mcu_pause_us", 700}},
         default_latency_us,
         default_byte_time_us,
         reply_size,
         0,
         700,
         -1},
        {"G at byte 40",
         {{"mcu_replace_index", 40}, {"mcu_replace_value", 'G'}},
         default_latency_us,
         default_byte_time_us,
         reply_size,
         -1,
         0,
         40},
    };
    for (const auto& c : cases) {
        load(mrk4959e);
        for (const Knob& knob : c.knobs) set(knob.key, knob.value);
        set_up();
        const auto [bytes, arrivals] = receive(send("{0000}"), 30000);
        // ASSERT ends the case before arrivals is indexed past its size, such as when mcu_silent
        // gives 0 bytes or mcu_stop_after 100 gives 100.
        ASSERT_EQ(bytes.size(), c.bytes) << c.what;
        for (size_t i = 0; i < bytes.size(); ++i) {
            const double pause = c.pause_before >= 0 && int(i) >= c.pause_before ? c.pause_us : 0;
            // Exact comparison of doubles works because time moves only in whole 1 us steps.
            EXPECT_EQ(arrivals[i], c.latency_us + double(i) * c.byte_time_us + pause) << c.what << " byte " << i;
            EXPECT_EQ(bytes[i], int(i) == c.replaced ? 'G' : whole[i]) << c.what << " byte " << i;
        }
        EXPECT_EQ(get("mcu_requests"), 1) << c.what;
    }
}

// Index knobs start at -1, the value with which the default run sends the whole reply with no
// pause and no replaced byte.
TEST_F(McuUart, the_knobs_read_back_what_was_set) {
    load(mrk4262e);
    const struct {
        const char* key;
        double initial, value;
    } knobs[] = {
        {"mcu_latency_us", 20000, 150}, {"byte_time_us", 10, 2.5},       {"mcu_silent", 0, 1},
        {"mcu_stop_after", -1, 198},    {"mcu_pause_before", -1, 197},   {"mcu_pause_us", 0, 12},
        {"mcu_replace_index", -1, 0},   {"mcu_replace_value", 0, 255},   {"thr_never_empty", 0, 1},
        {"flow_control_ignored", 0, 1},
    };
    for (const auto& k : knobs) {
        EXPECT_EQ(get(k.key), k.initial) << k.key;
        set(k.key, k.value);
        EXPECT_EQ(get(k.key), k.value) << k.key;
    }
}

// While the knob is set, LSR never shows the holding register or transmitter empty and written
// bytes never reach the microcontroller; clearing the knob shows both bits again without any time
// passing.
TEST_F(McuUart, a_transmitter_that_never_empties_sends_nothing) {
    load(mrk4959c);
    set("thr_never_empty", 1);
    set_up();
    EXPECT_EQ(uart_read(lsr) & (thr_empty | transmitter_empty), 0);
    for (const char c : std::string("{0000}")) uart_write(thr, uint8_t(c));
    run_us(1000000);
    EXPECT_EQ(uart_read(lsr) & (thr_empty | transmitter_empty), 0);
    EXPECT_EQ(get("mcu_requests"), 0);
    set("thr_never_empty", 0);
    EXPECT_EQ(uart_read(lsr) & (thr_empty | transmitter_empty), thr_empty | transmitter_empty);
}

// No set-up is needed to transmit. The second byte queues behind the first, so LSR shows busy
// until two byte times have passed: still 0 at 39 us and both bits at 40 us, with 20 us per byte.
TEST_F(McuUart, a_write_keeps_the_holding_register_busy_for_one_byte_time_per_byte) {
    load(mrk4959c);
    set("byte_time_us", 20);
    EXPECT_EQ(uart_read(lsr), thr_empty | transmitter_empty);
    uart_write(thr, 'a');
    uart_write(thr, 'b'); // behind the first
    const struct {
        double run_us;
        uint8_t status;
    } steps[] = {{0, 0}, {39, 0}, {1, thr_empty | transmitter_empty}};
    for (const auto& s : steps) {
        run_us(s.run_us);
        EXPECT_EQ(uart_read(lsr), s.status) << now_us();
    }
}

// stale_rx puts three 'U' bytes in the FIFO ahead of the reply; once the FIFO is empty, data ready
// is clear and each RBR read repeats the last byte received, '}'.
TEST_F(McuUart, stale_bytes_wait_ahead_of_the_reply_and_an_empty_fifo_repeats_the_last_byte) {
    load(mrk4959c);
    set_up();
    set("stale_rx", 3);
    EXPECT_EQ(get("rx_level"), 3);
    const std::string bytes = receive(send("{0000}"), 30000).first;
    EXPECT_EQ(bytes.substr(0, 3), "UUU");
    EXPECT_TRUE(decode_reply(bytes.substr(3))) << bytes;
    EXPECT_EQ(uart_read(lsr) & data_ready, 0);
    EXPECT_EQ(uart_read(rbr), '}');
    EXPECT_EQ(uart_read(rbr), '}');
}

// The FIFO holds the reply at 120 bytes (FCH) without losing any; reading 59 leaves 61, still
// above FCL 60, so nothing arrives for 10 ms, and one byte time after the read that reaches 60 the
// sender resumes.
TEST_F(McuUart, automatic_rts_holds_the_reply_at_fch_and_lets_it_go_at_fcl) {
    load(mrk4262c);
    set_up();
    const double sent = send("{0000}");
    run_us(default_latency_us + 50000);
    EXPECT_EQ(get("rx_level"), 120);
    EXPECT_EQ(get("rx_lost"), 0);
    std::string bytes = drain(59);
    run_us(10000);
    EXPECT_EQ(get("rx_level"), 61) << "above FCL the line stays held";
    bytes += drain(1);
    const double released = now_us();
    run_us(default_byte_time_us - 1);
    EXPECT_EQ(get("rx_level"), 60);
    run_us(1);
    EXPECT_EQ(get("rx_level"), 61) << "one byte time after the read that reached FCL";
    // The window starts at sent but runs until 30000 us after the release, enough for the
    // remaining 78 bytes; the 60 bytes still queued come out first, which makes 198 bytes with the
    // 60 read earlier.
    bytes += receive(sent, released - sent + 30000).first;
    EXPECT_EQ(decode_reply(bytes), lines({"MRK-4262C", "FW 24.20", "SN 00000001", "VIRTUAL CARD"})) << bytes;
    EXPECT_EQ(get("rx_lost"), 0);
}

// The FIFO holds 128 bytes: a sender that ignores RTS loses 198 - 128 = 70 reply bytes, 200 stale
// bytes lose 72, and exactly 128 lose none; the overrun bit shows on the first LSR read only when
// bytes were lost.
TEST_F(McuUart, bytes_that_find_the_fifo_full_are_lost_and_counted) {
    const struct {
        const char* what;
        bool flow_control_ignored;
        double stale;
        double level, lost;
    } cases[] = {
        {"a sender that ignores RTS", true, 0, 128, 70},
        {"stale bytes", false, 200, 128, 72},
        {"stale bytes that fit", false, 128, 128, 0},
    };
    for (const auto& c : cases) {
        load(mrk4959c);
        if (c.stale > 0) {
            set("stale_rx", c.stale);
        } else {
            set("flow_control_ignored", 1);
            set_up();
            send("{0000}");
            run_us(default_latency_us + 50000);
        }
        EXPECT_EQ(get("rx_level"), c.level) << c.what;
        EXPECT_EQ(get("rx_lost"), c.lost) << c.what;
        const uint8_t status = c.lost > 0 ? data_ready | overrun : data_ready;
        EXPECT_EQ(uart_read(lsr) & (data_ready | overrun), status) << c.what;
        EXPECT_EQ(uart_read(lsr) & (data_ready | overrun), data_ready) << c.what << ": reading LSR clears the overrun";
    }
}

TEST_F(McuUart, resetting_the_channel_clears_registers_fifo_parser_and_the_reply_in_flight) {
    load(mrk4959c);
    set_up();
    const double sent = send("{0000}");
    // Runs to 20045 us after the request has left, when bytes 0 to 4 have arrived at 20000, 20010,
    // ..., 20040: five bytes.
    run_us(sent + default_latency_us + 45 - now_us());
    EXPECT_EQ(get("rx_level"), 5);
    uart_write(spr, select_csr);
    uart_write(icr, 0x01); // only 0 resets
    // The write of 1 left the set-up state and the five bytes in place.
    EXPECT_EQ(get("uart_setup_ok"), 1);
    EXPECT_EQ(get("rx_level"), 5);
    uart_write(spr, select_csr);
    // Writing 0 resets the channel: FIFO empty, LSR idle, RBR 0, and LCR, MCR, SPR, IER, EFR and
    // DLL back to 0, each read in its own bank.
    uart_write(icr, 0x00);
    EXPECT_EQ(get("rx_level"), 0);
    EXPECT_EQ(uart_read(lsr), thr_empty | transmitter_empty);
    EXPECT_EQ(uart_read(rbr), 0);
    for (const unsigned reg : {lcr, mcr, spr, ier}) EXPECT_EQ(uart_read(reg), 0) << reg;
    uart_write(lcr, 0xBF);
    EXPECT_EQ(uart_read(efr), 0);
    uart_write(lcr, 0x80);
    EXPECT_EQ(uart_read(dll), 0);
    set_up(); // RTS again: a sender still going would go on now
    EXPECT_EQ(receive(now_us(), 50000).first, "") << "the reply in flight ended with the reset";

    // Half a request before a reset and half after it is no request.
    send("{00");
    run_us(100);
    set_up();
    EXPECT_EQ(receive(send("00}"), 30000).first, "");
    EXPECT_EQ(get("mcu_requests"), 1);
}

// The log holds the 18 set-up writes in the UART window at offset 4 × register number, then the
// LSR read, then the write through write(4, 0x33), which lands in the register window: 20 entries,
// within the 64 provided.
TEST_F(McuUart, every_uart_access_shows_in_the_card_log_with_its_window) {
    load(mrk4262e);
    ASSERT_EQ(zk_sim_clear_logs(), ZK_SIM_OK);
    set_up();
    EXPECT_EQ(uart_read(lsr), thr_empty | transmitter_empty);
    write(4, 0x33);
    std::vector<ZkSimCardAccess> log(64);
    uint32_t count = 0;
    ASSERT_EQ(zk_sim_card_log(card_.c_str(), log.data(), uint32_t(log.size()), &count), ZK_SIM_OK);
    ASSERT_EQ(count, setup_sequence.size() + 2);
    for (size_t i = 0; i < setup_sequence.size(); ++i) {
        EXPECT_EQ(log[i].window, uint32_t(ZK_CARD_WINDOW_UART)) << i;
        EXPECT_EQ(log[i].direction, uint32_t(ZK_SIM_WRITE)) << i;
        EXPECT_EQ(log[i].offset, 4 * setup_sequence[i].reg) << i;
        EXPECT_EQ(log[i].value, setup_sequence[i].value) << i;
    }
    EXPECT_EQ(log[18].window, uint32_t(ZK_CARD_WINDOW_UART));
    EXPECT_EQ(log[18].direction, uint32_t(ZK_SIM_READ));
    EXPECT_EQ(log[18].offset, 4 * lsr);
    EXPECT_EQ(log[18].value, uint32_t(thr_empty | transmitter_empty));
    EXPECT_EQ(log[19].window, uint32_t(ZK_CARD_WINDOW_REGISTERS));
}

// stale_rx can only be set, rx_lost and uart_setup_ok only read; mcu_stop_after runs from -1 to
// 198 and pause and replace indexes from -1 to 197, a byte position in the 198-byte reply;
// mcu_text is checked when a card is added, with at most 96 printable ASCII characters.
TEST_F(McuUart, bad_knob_values_and_texts_are_refused_with_a_text) {
    load(mrk4959c);
    const char* card = card_.c_str();
    double value = 0;
    const struct {
        const char* key;
        bool get;
        double value;
        const char* text;
    } cases[] = {
        {"mcu_latency_us", false, -1, "mcu_latency_us is a time in microseconds"},
        {"byte_time_us", false, std::numeric_limits<double>::infinity(), "byte_time_us is a time in microseconds"},
        {"mcu_silent", false, 2, "mcu_silent is 0 or 1"},
        {"mcu_stop_after", false, 199, "mcu_stop_after is a whole number from -1 to 198"},
        {"mcu_pause_before", false, 198, "from -1 to 197"},
        {"mcu_replace_index", false, 1.5, "from -1 to 197"},
        {"mcu_replace_value", false, 256, "from 0 to 255"},
        {"thr_never_empty", false, -1, "thr_never_empty is 0 or 1"},
        {"flow_control_ignored", false, 0.5, "is 0 or 1"},
        {"stale_rx", false, -1, "stale_rx is a whole number"},
        {"stale_rx", true, 0, "stale_rx can only be set"},
        {"rx_lost", false, 0, "rx_lost can only be read"},
        {"uart_setup_ok", false, 1, "can only be read"},
    };
    for (const auto& c : cases) {
        // The get flag picks a read for the key that can only be set and a write for every other
        // case.
        const int result = c.get ? zk_sim_get(card, c.key, &value) : zk_sim_set(card, c.key, c.value);
        expect_refused(result, c.text, c.key);
    }
    const struct {
        std::string text;
        const char* refusal;
    } texts[] = {
        {"\"" + std::string(97, 'x') + "\"", "option mcu_text: 97 characters, at most 96"},
        {"\"tab\\there\"", "character 0x09 is not printable"},
        {"\"caf\\u00e9\"", "is not printable"},
    };
    for (const auto& t : texts)
        expect_refused(zk_sim_add_card(("{bridge: ox952, device_id: 0x210, bus: 2, slot: 2, options: {mcu_text: " +
                                        t.text + "}}")
                                           .c_str()),
                       t.refusal, t.text);
}

} // namespace
