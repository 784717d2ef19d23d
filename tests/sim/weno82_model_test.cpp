// The virtual WENO-82 modules as the host meets them through libftd2xx.so:
// requests in, replies and paced records out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "sim_test_support.h"
#include "zorek_outside/ftd2xx.h"
#include "../support/hex_bytes.h"
#include "../support/wait_until.h"

namespace {

using namespace std::chrono_literals;
// The record [analog 3 r0, counter 256 setting 0x1234, DI 512], 1000 Hz, default delays, on the wire.
const Bytes upload_8 = hex(
    "85 00 03 00 00 01 00 03 00 01 00 02 00 03 00 04 00 05 00 06 00 07 00 00 0D 07 00 01 00 04 03 02 01 "
    "00 00 00 00 00 00 01 00 00 00 00 00 00 00 00 00 03 00 08 00");
// [analog 15 r5, analog 0 r0], 1000 Hz, on a 16-input module.
const Bytes record_16 = hex("02 5F 00 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F D0 07") + zeros(7) +
                        hex("00 00 00 00 03 08");

// Splits each byte into two, low half first: 0x34 gives 0x04 then 0x03. The output is twice as
// long and holds only values up to 0x0F, the form the module's payloads take; the drop tests show
// that a payload byte above 0x0F makes the module drop the request.
Bytes nibbles(const Bytes& data) {
    Bytes out;
    for (uint8_t b : data) out.push_back(b & 0x0F), out.push_back(b >> 4);
    return out;
}

// Each bare request is a five-byte header with no payload. The same five-byte header starts every
// request and reply here, which is why payloads are taken from offset 5.
const Bytes stop = hex("80 00 00 00 00");
const Bytes status_request = hex("82 00 00 00 00");
const Bytes read_back = hex("84 00 00 00 00");
const Bytes measure = hex("90 00 00 00 00");
const Bytes start = hex("91 00 00 00 00");

// These values are passed straight to FT_Open as device indices, so they follow the fixture's
// module order: W8 is first and W16 second.
enum Index { w8, w16 };

// As a driver transfers: at most this many bytes a call.
constexpr size_t piece = 256;

// timeout_scale 0.05 shrinks every time-out the host sets, so the 2000 ms in open() becomes 100
// ms. Only W8 gets self-describing values, and the record and measure tests depend on that.
const char* const two_modules = R"(
settings: {timeout_scale: 0.05}
modules:
  - {model: weno-8257a, serial: W8, options: {values: self-describing}}
  - {model: weno-8283ce, serial: W16}
)";

class Weno82Model : public VirtualHardwareTest {
protected:
    // The base reset runs first, so the fixture is loaded onto empty hardware.
    void SetUp() override {
        VirtualHardwareTest::SetUp();
        fresh_hardware();
    }
    // The two modules as they come up; with counting, violations are counted, not fatal.
    void fresh_hardware(bool counting = false) {
        // The fixture is installed in this process only.
        load_fixture(two_modules);
        if (counting) {
            // Without this setting, the first protocol violation would be fatal instead of
            // counted.
            ASSERT_EQ(zk_sim_set_setting("abort_on_violation", 0), ZK_SIM_OK);
        }
        uint32_t count = 0;
        // The device list is built before any FT_Open, as every opener in these tests does, so the
        // indices in Index name the fixture's modules.
        ASSERT_EQ(FT_CreateDeviceInfoList(&count), FT_OK);
        handles_.clear(); // a reset closed them
    }
    // Returns the violation count and the first message, or an empty string when there is none.
    // The message is cut to fit the 256-byte buffer.
    static std::pair<uint32_t, std::string> violations() {
        uint32_t count = 0;
        char first[256] = "";
        EXPECT_EQ(zk_sim_violations(&count, first, sizeof first), ZK_SIM_OK);
        return {count, first};
    }

    // EXPECT is used instead of ASSERT so that a helper returning a handle can still report. The
    // handle is kept so that TearDown closes it.
    FT_HANDLE open(Index index) {
        FT_HANDLE handle = nullptr;
        EXPECT_EQ(FT_Open(index, &handle), FT_OK) << zk_sim_refusal();
        EXPECT_EQ(FT_SetTimeouts(handle, 2000, 2000), FT_OK); // 100 ms, scaled
        handles_.push_back(handle);
        return handle;
    }
    // Handles are closed before the base reset, while the modules they belong to still exist.
    void TearDown() override {
        for (FT_HANDLE handle : handles_) FT_Close(handle);
        VirtualHardwareTest::TearDown();
    }

    // A failed ASSERT here returns only from this helper, not from the calling test. Requests
    // longer than piece are refused, because one FT_Write stands for one driver transfer.
    static void send(FT_HANDLE handle, const Bytes& bytes) {
        ASSERT_LE(bytes.size(), piece);
        uint32_t written = 0;
        ASSERT_EQ(FT_Write(handle, const_cast<uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size()), &written),
                  FT_OK);
        ASSERT_EQ(written, bytes.size());
    }
    // Up to n bytes, in pieces; a piece cut short by the read time-out ends it.
    static Bytes receive(FT_HANDLE handle, size_t n) {
        // Example: with n = 600, the loop reads 256, 256 and then 88. If the second read returns
        // only 100, the loop stops and the result is resized to 356 bytes.
        Bytes bytes(n);
        size_t done = 0;
        while (done < n) {
            const uint32_t wanted = static_cast<uint32_t>(std::min(piece, n - done));
            uint32_t got = 0;
            EXPECT_EQ(FT_Read(handle, bytes.data() + done, wanted, &got), FT_OK);
            done += got;
            // A short piece means the read time-out ran out, so asking again would only wait
            // again.
            if (got < wanted) break;
        }
        bytes.resize(done);
        return bytes;
    }
    // Returns the number of bytes waiting in the host's receive queue. Per the split-seed test,
    // each call is also a look that lets a held-back part of a reply land.
    static uint32_t queued(FT_HANDLE handle) {
        uint32_t count = 0;
        EXPECT_EQ(FT_GetQueueStatus(handle, &count), FT_OK);
        return count;
    }
    // The 13 bytes are the five-byte header, the status byte and seven zeros. The tests use status
    // 0 for a clean state, 4 after a rejected record, and 2 when the overflow knob is set.
    static Bytes status_reply(uint8_t status) { return hex("82 08 00 00 00") + Bytes{status} + zeros(7); }
    static void set(const char* device, const char* key, double value) {
        ASSERT_EQ(zk_sim_set(device, key, value), ZK_SIM_OK) << zk_sim_refusal();
    }

    // Handles are recorded by open() so that TearDown can close them. A test that closes one
    // itself must clear this list.
    std::vector<FT_HANDLE> handles_;
};

TEST_F(Weno82Model, answers_identity_status_and_its_held_record) {
    FT_HANDLE handle = open(w8);
    send(handle, hex("81 00 00 00 00"));
    const std::string name = "WENO-8257A  V1.0";
    // 21 bytes are the header plus the 16-character name, which includes two spaces.
    EXPECT_EQ(receive(handle, 21), hex("81 00 01 00 00") + Bytes(name.begin(), name.end()));

    send(handle, status_request);
    EXPECT_EQ(receive(handle, 13), status_reply(0));

    // Power-up: eight inputs 0.. in range 0, timer 800, no counters or DI, delays 0,0,0,0,3,8.
    send(handle, read_back);
    // 53 bytes are the header plus the 24-byte power-up record sent as 48 nibbles.
    EXPECT_EQ(receive(handle, 53), hex("84 00 03 00 00") + nibbles(hex("08 00 01 02 03 04 05 06 07 20 03") + zeros(7) +
                                                                 hex("00 00 00 00 03 08")));

    send(handle, upload_8);
    send(handle, read_back);
    // The read-back payload equals the uploaded payload byte for byte.
    EXPECT_EQ(receive(handle, 53), hex("84 00 03 00 00") + Bytes(upload_8.begin() + 5, upload_8.end()));
    send(handle, status_request);
    EXPECT_EQ(receive(handle, 13), status_reply(0));
    // The upload gets no reply of its own; only the requested replies were queued.
    EXPECT_EQ(queued(handle), 0u);
}

TEST_F(Weno82Model, a_sixteen_input_module_holds_a_32_byte_record) {
    FT_HANDLE handle = open(w16);
    const Bytes upload = hex("85 00 04 00 00") + nibbles(record_16);
    // 5 header bytes plus the 32-byte record as 64 nibbles give 69.
    ASSERT_EQ(upload.size(), 69u);
    send(handle, upload);
    send(handle, read_back);
    EXPECT_EQ(receive(handle, 69), hex("84 00 04 00 00") + nibbles(record_16));
    send(handle, status_request);
    EXPECT_EQ(receive(handle, 13), status_reply(0));

    // A single record: 16 analog words, two counter words, the DI byte (74 nibbles).
    send(handle, measure);
    // 79 bytes are the header plus the 74 nibbles described above.
    const Bytes single = receive(handle, 79);
    ASSERT_EQ(single.size(), 79u);
    EXPECT_EQ(Bytes(single.begin(), single.begin() + 5), hex("90 0A 04 00 00"));
}

TEST_F(Weno82Model, rejects_records_it_cannot_hold_and_keeps_the_old_one) {
    const Bytes sound = Bytes(upload_8.begin() + 5, upload_8.end());
    struct Case {
        const char* what;
        size_t nibble;     // of the sound payload
        uint8_t value;
    } cases[] = {
        {"N above the positions", 0, 9},
        {"an input that does not exist", 2, 8},
        {"a range above 5", 3, 6},
        {"a counter flag above 1", 22, 2},
        {"a digital-inputs flag above 1", 34, 2},
        {"timer 0", 18, 0},
    };
    FT_HANDLE handle = open(w8);
    // The same handle is used for every case, so each rejection must leave the power-up record in
    // place for the next case's check.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes payload = sound;
        payload[c.nibble] = c.value;
        // The timer spans nibbles 18 to 21. All four are cleared so that the value really becomes
        // 0.
        if (c.nibble == 18) payload[19] = payload[20] = payload[21] = 0;
        send(handle, hex("85 00 03 00 00") + payload);
        send(handle, status_request);
        EXPECT_EQ(receive(handle, 13), status_reply(4));
        send(handle, read_back);
        // Byte 5 is the first payload nibble, the low half of N. It reads 8 only while the
        // power-up record is held.
        EXPECT_EQ(receive(handle, 53)[5], 8) << "the power-up record stays";
    }
    // A length for the other module size is rejected as well.
    send(handle, hex("85 00 04 00 00") + nibbles(record_16));
    send(handle, status_request);
    EXPECT_EQ(receive(handle, 13), status_reply(4));

    // An accepted record clears the bit; a record sent while streaming is rejected.
    send(handle, upload_8);
    send(handle, status_request);
    EXPECT_EQ(receive(handle, 13), status_reply(0));
    send(handle, start);
    send(handle, upload_8);
    send(handle, stop);
    send(handle, status_request);
    // The 4096-byte read drains the records streamed between start and stop; the status reply is
    // the last 13 bytes.
    const Bytes tail = receive(handle, 4096);
    ASSERT_GE(tail.size(), 13u);
    EXPECT_EQ(Bytes(tail.end() - 13, tail.end()), status_reply(4));
}

TEST_F(Weno82Model, drops_malformed_requests_and_skips_stray_bytes) {
    // Counting mode makes the five dropped requests countable instead of fatal.
    fresh_hardware(true);
    FT_HANDLE handle = open(w8);
    const Bytes dropped[] = {
        hex("82 01 00 00 00 00"),                         // a status request with a payload
        hex("92 04 00 00 00 00 00 11 00"),                // a payload byte above 0x0F
        hex("86 00 00 00 00"),                            // an unknown command
        hex("92 02 00 00 00 00 00"),                      // 0x92 with the wrong length
        hex("93 04 00 00 00 00 00 01 00"),                // 0x93 with the wrong length
    };
    for (const Bytes& request : dropped) send(handle, request);
    // Each of the five requests above counts once as dropped.
    EXPECT_EQ(model_value("W8", "dropped_requests"), 5);
    // Only the first violation's text is kept: the message for the status request with a payload.
    EXPECT_EQ(violations(), std::make_pair(5u, std::string("WENO-8257A: request 0x82 dropped: a payload of the wrong length")));
    EXPECT_EQ(queued(handle), 0u) << "no replies";
    // The output request with payload byte 0x11 was dropped, so the output is still 0.
    EXPECT_EQ(model_value("W8", "do"), 0);

    // Bytes below 0x80 before a request are skipped; a request may come in pieces.
    send(handle, hex("00 7F 12 92 04"));
    // The three bytes 00, 7F and 12 are skipped, and the request split across these two writes
    // still sets the output.
    send(handle, hex("00 00 00 00 00 01 00"));
    EXPECT_EQ(model_value("W8", "do"), 1);
    send(handle, hex("93 06 00 00 00 01 00 04 03 02 01"));
    EXPECT_EQ(model_value("W8", "counter1"), 0x1234);
    // This request is neither counted as dropped nor applied.
    send(handle, hex("92 04 00 00 00 01 00 00 00")); // port 1 does not exist
    EXPECT_EQ(model_value("W8", "do"), 1);
    EXPECT_EQ(model_value("W8", "dropped_requests"), 5);
    // 5 drops plus the 3 skipped bytes make 8. The request for port 1 adds nothing.
    EXPECT_EQ(violations().first, 8u) << "each skipped byte";
}

TEST_F(Weno82Model, bytes_the_module_would_skip_drop_or_misread_are_violations) {
    Bytes stray_position = upload_8;
    // 5 header bytes plus 2 nibbles per byte, with one byte for N before position 5, give nibble
    // 17 for the input and 18, its high half, for the range.
    stray_position[5 + 2 * (1 + 5) + 1] = 1; // position 5, beyond the count 1: range 1
    Bytes other_input = upload_8;
    // Offset 15 is the low nibble of position 4, the input it names.
    other_input[5 + 2 * (1 + 4)] = 0; // position 4 names input 0
    struct Case {
        const char* what;
        Bytes bytes;
        uint32_t count;
        const char* first;
    } cases[] = {
        {"a byte before a request", hex("00 82 00 00 00 00"), 1, "stray byte 0x00 between requests"},
        {"padding after a request", hex("92 04 00 00 00 00 00 01 00 00 00 00"), 3, "stray byte 0x00 between requests"},
        {"a header that breaks off", hex("92 04 83 08 00 00 00") + zeros(8), 1, "request 0x92 dropped: its header breaks off"},
        {"an unknown command", hex("86 00 00 00 00"), 1, "request 0x86 dropped: unknown command"},
        {"a payload byte above 0x0F", hex("92 04 00 00 00 00 00 10 00"), 1, "request 0x92 dropped: a payload byte above 0x0F"},
        {"a status value with an upper byte", hex("83 08 00 00 00 06 00 00 01 00 00 00 00"), 1,
         "status value with upper bytes 10 00 00"},
        {"a status value with the top byte", hex("83 08 00 00 00 00 00 00 00 00 00 0F 0F"), 1,
         "status value with upper bytes 00 00 FF"},
        {"a free position in another range", stray_position, 1, "setup position 5 (from the count 1 on) holds input 5 range 1"},
        {"a free position naming another input", other_input, 1, "setup position 4 (from the count 1 on) holds input 0 range 0"},
        {"a sound upload and status write", upload_8 + hex("83 08 00 00 00 06 00 00 00 00 00 00 00"), 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts on fresh hardware in counting mode, so counts do not carry over between
        // cases.
        fresh_hardware(true);
        FT_HANDLE handle = open(w8);
        send(handle, c.bytes);
        const auto [count, first] = violations();
        EXPECT_EQ(count, c.count);
        // Messages carry the module's name as a prefix; with no violation the text must be empty.
        EXPECT_EQ(first, c.count ? std::string("WENO-8257A: ") + c.first : "");
    }
}

TEST_F(Weno82Model, a_split_seed_cuts_replies_at_any_byte_the_same_way_each_time) {
    // What the host sees of a status reply one look after its request, twenty
    // times; the longest latency timer leaves the rest to the looks.
    const auto heads = [&](double seed) {
        fresh_hardware();
        FT_HANDLE handle = open(w8);
        set("W8", "latency_ms", 255);
        set("W8", "split_seed", seed);
        std::vector<uint32_t> seen;
        for (int i = 0; i < 20; ++i) {
            send(handle, status_request);
            seen.push_back(queued(handle));
            // receive still gets all 13 bytes, because its reads count as further looks.
            EXPECT_EQ(receive(handle, 13), status_reply(0)) << "the rest lands a look later";
        }
        return seen;
    };
    const std::vector<uint32_t> first = heads(7);
    EXPECT_EQ(heads(7), first) << "the same seed cuts the same bytes";
    EXPECT_NE(heads(8), first);
    // At least one reply must be seen in part, with between 1 and 12 of its 13 bytes.
    EXPECT_TRUE(std::any_of(first.begin(), first.end(), [](uint32_t n) { return n > 0 && n < 13; }));
    EXPECT_EQ(heads(0), std::vector<uint32_t>(20, 13)) << "seed 0: whole";

    // A host that does not look still gets the rest once the latency timer runs out.
    fresh_hardware();
    FT_HANDLE handle = open(w8);
    set("W8", "latency_ms", 2);
    set("W8", "split_seed", 7);
    for (int i = 0; i < 20; ++i) {
        send(handle, status_request);
        // 3 ms is longer than the 2 ms latency timer, so the whole reply has landed without any
        // look.
        std::this_thread::sleep_for(3ms);
        EXPECT_EQ(queued(handle), 13u) << i;
        EXPECT_EQ(receive(handle, 13), status_reply(0));
    }
}

TEST_F(Weno82Model, split_records_arrive_whole_and_in_order) {
    FT_HANDLE handle = open(w8);
    set("W8", "split_seed", 3);
    send(handle, upload_8);
    send(handle, start);
    // A queue length that is not a multiple of 6 shows a 6-byte record arriving in part.
    EXPECT_TRUE(wait_until([&] { return queued(handle) % 6 != 0; }, "a record seen in part"));
    ASSERT_TRUE(wait_until([&] { return model_value("W8", "records") >= 40; }, "40 records"));
    send(handle, stop);
    // This pause lets the records still in flight after the stop land.
    std::this_thread::sleep_for(5ms);
    // This call is a look that lets any held-back part land before the length is taken.
    queued(handle);
    // The 64 extra bytes make the last read run short and end on the time-out.
    const Bytes records = receive(handle, queued(handle) + 64);
    ASSERT_EQ(records.size() % 6, 0u);
    ASSERT_GE(records.size(), 6u * 40);
    for (size_t r = 0; r * 6 < records.size(); ++r)
        ASSERT_EQ(records[r * 6] | (records[r * 6 + 1] & 0x0F) << 8, static_cast<int>(r & 0xFFF)) << "record " << r;
}

TEST_F(Weno82Model, a_muted_stream_goes_quiet_but_answers_requests) {
    FT_HANDLE handle = open(w8);
    send(handle, upload_8);
    send(handle, start);
    // 36 bytes are six whole records, which shows streaming has begun before the mute.
    EXPECT_EQ(receive(handle, 36).size(), 36u);
    set("W8", "mute_stream", 1);
    const double records = model_value("W8", "records");
    // This drains what was due before the mute; the read ends on the 100 ms time-out.
    receive(handle, 64 * 1024); // what was due before
    EXPECT_EQ(receive(handle, 6), Bytes{}) << "nothing within the 100 ms time-out";
    EXPECT_EQ(model_value("W8", "records"), records);
    // The model still reports streaming while muted; only its output stops.
    EXPECT_EQ(model_value("W8", "streaming"), 1) << "it does not say";
    send(handle, status_request);
    EXPECT_EQ(receive(handle, 13), status_reply(0));

    // Set while idle, it mutes the next stream only.
    send(handle, stop);
    set("W8", "mute_stream", 1);
    send(handle, start);
    EXPECT_EQ(receive(handle, 6), Bytes{});
    send(handle, stop);
    send(handle, start);
    // The stream after the muted one is heard again.
    EXPECT_EQ(receive(handle, 6).size(), 6u);
    send(handle, stop);
}

TEST_F(Weno82Model, the_record_rate_is_the_timers_less_skipped_ticks) {
    FT_HANDLE handle = open(w8);
    struct Case {
        uint16_t timer;
        double rate;
    } cases[] = {
        {2000, 1000},     // 1 ms
        {150, 2e6 / 150}, // 75 us
        {55, 2e6 / 110},  // 27.5 us, shorter than the 28 us sequence: every other tick
        {56, 2e6 / 56},
    };
    // The rate reads 0 while idle.
    EXPECT_EQ(model_value("W8", "record_rate"), 0) << "not streaming";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.timer);
        // [analog 0 range 4]: 25 + 3 us per sequence.
        Bytes payload = nibbles(hex("01 40 01 02 03 04 05 06 07") + Bytes{static_cast<uint8_t>(c.timer),
                                                                          static_cast<uint8_t>(c.timer >> 8)} +
                                zeros(7) + hex("00 00 00 00 03 08"));
        send(handle, hex("85 00 03 00 00") + payload);
        send(handle, start);
        EXPECT_DOUBLE_EQ(model_value("W8", "record_rate"), c.rate);
        send(handle, stop);
        // The queue is drained between cases so that each case's records start from an empty
        // queue.
        receive(handle, 64 * 1024);
    }
}

TEST_F(Weno82Model, status_bits_follow_writes_starts_and_the_overflow_knob) {
    FT_HANDLE handle = open(w8);
    const auto status = [&] {
        send(handle, status_request);
        return receive(handle, 13);
    };
    // Writing status value 6 sets both existing bits, and the reply shows 6.
    send(handle, hex("83 08 00 00 00 06 00 00 00 00 00 00 00"));
    EXPECT_EQ(status(), status_reply(6));
    send(handle, hex("83 08 00 00 00 0F 0F 00 00 00 00 00 00"));
    EXPECT_EQ(status(), status_reply(6)) << "only bits 1 and 2 exist";
    send(handle, hex("83 08 00 00 00 00 00 00 00 00 00 00 00"));
    EXPECT_EQ(status(), status_reply(0));
    set("W8", "overflow", 1);
    EXPECT_EQ(status(), status_reply(2));
    EXPECT_EQ(status(), status_reply(2)) << "reading changes nothing";
    send(handle, upload_8);
    send(handle, start);
    send(handle, stop);
    receive(handle, 4096);
    EXPECT_EQ(status(), status_reply(0)) << "a start clears the overflow";
}

TEST_F(Weno82Model, streams_self_describing_records_paced_by_its_timer) {
    FT_HANDLE handle = open(w8);
    send(handle, upload_8);
    set("W8", "counter0", 0x122F);
    set("W8", "di", 2);
    const auto before = std::chrono::steady_clock::now();
    send(handle, start);
    const Bytes records = receive(handle, 36);
    ASSERT_EQ(records.size(), 36u);
    // The first six bytes are record 0; bytes 30 to 35 are record 5, with the counter grown by
    // five.
    EXPECT_EQ(Bytes(records.begin(), records.begin() + 6), hex("00 30 2F 12 02 00"));
    EXPECT_EQ(Bytes(records.begin() + 30, records.end()), hex("05 30 34 12 02 00"));

    std::this_thread::sleep_for(50ms);
    const double produced = model_value("W8", "records");
    const double elapsed_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - before).count();
    // Record n is due at (n + 1) ms, so after about 50 ms at least 40 records must exist but never
    // more than the elapsed milliseconds.
    EXPECT_LE(produced, elapsed_ms) << "record n is due at (n + 1) ms, never earlier";
    EXPECT_GE(produced, 40);

    // A reply during the stream goes in between two records.
    send(handle, status_request);
    std::this_thread::sleep_for(5ms);
    send(handle, stop);
    const Bytes rest = receive(handle, queued(handle));
    size_t found = rest.size();
    // Records are 6 bytes, so the reply can start only at a multiple of 6. found stays at
    // rest.size() if the reply is missing.
    for (size_t at = 0; at + 13 <= rest.size(); at += 6)
        if (Bytes(rest.begin() + at, rest.begin() + at + 13) == status_reply(0)) found = at;
    ASSERT_LT(found, rest.size()) << "the reply starts where a record would";
    // Everything around the reply is whole records.
    EXPECT_EQ((rest.size() - 13) % 6, 0u);
    std::this_thread::sleep_for(5ms);
    EXPECT_EQ(queued(handle), 0u) << "no records after the stop";
    EXPECT_EQ(model_value("W8", "streaming"), 0);
}

// On a manual clock the module's time, and with it its records and its
// replies' times, moves only when the test moves it; a reader waiting for
// them gets them at the move.
TEST_F(Weno82Model, on_a_manual_clock_records_and_late_replies_come_as_the_test_moves_its_time) {
    set("W8", "manual_clock", 1);
    // The knob reads back the value just set.
    EXPECT_EQ(model_value("W8", "manual_clock"), 1);
    FT_HANDLE handle = open(w8);
    send(handle, upload_8);
    send(handle, start);
    // Every later time check is measured from this value.
    const double start_us = model_value("W8", "module_time_us");
    EXPECT_EQ(receive(handle, 6), Bytes{}) << "no record within the 100 ms time-out";
    // Module time stood still through the host's 100 ms wait.
    EXPECT_EQ(model_value("W8", "module_time_us"), start_us);

    // Record n is due at (n + 1) ms.
    set("W8", "advance_us", 2999);
    // After 2999 us, records 0 and 1, due at 1 and 2 ms, are queued: 12 bytes. One more
    // microsecond brings record 2 and 18 bytes.
    EXPECT_EQ(queued(handle), 12u);
    set("W8", "advance_us", 1);
    EXPECT_EQ(queued(handle), 18u);
    // Whole nanoseconds: the sum in microseconds may round otherwise.
    EXPECT_NEAR(model_value("W8", "module_time_us"), start_us + 3000, 0.0005);
    EXPECT_EQ(receive(handle, 18).size(), 18u);

    // A blocked read wakes for the move that brings its record.
    Bytes late;
    // 600000 ms scaled by 0.05 is 30 s, so the read waits for the clock move instead of timing
    // out.
    ASSERT_EQ(FT_SetTimeouts(handle, 600000, 2000), FT_OK); // 30 s, scaled
    std::thread reader([&] { late = receive(handle, 6); });
    // Waiting until the read is blocked ensures the move below wakes a waiting read, rather than
    // queuing the record before the read starts.
    const bool blocked = wait_until([] { return model_value("W8", "waiting_reads") == 1; }, "the blocked read");
    set("W8", "advance_us", 1000);
    reader.join();
    // This check comes after join, because a fatal return while the thread is still joinable would
    // end the program.
    ASSERT_TRUE(blocked);
    EXPECT_EQ(late, hex("03 30 03 00 00 00")) << "record 3, its counter 3";
    EXPECT_EQ(FT_SetTimeouts(handle, 2000, 2000), FT_OK);

    // A late reply comes by the module's time.
    send(handle, stop);
    set("W8", "delay_next_reply_ms", 5);
    send(handle, status_request);
    set("W8", "advance_us", 4999);
    // After 4999 us the reply delayed by 5 ms is still not due; one more microsecond brings it.
    EXPECT_EQ(queued(handle), 0u);
    set("W8", "advance_us", 1);
    EXPECT_EQ(receive(handle, 13), status_reply(0));

    // Back on the host's clock, from where the test left it.
    set("W8", "clock_scale", 1000);
    set("W8", "manual_clock", 0);
    send(handle, start);
    EXPECT_EQ(receive(handle, 6).size(), 6u);
    send(handle, stop);
    // The test moved the clock by 2999 + 1 + 1000 + 4999 + 1 = 9000 us, and the host clock only
    // adds to that.
    EXPECT_GE(model_value("W8", "module_time_us"), start_us + 9000);
    EXPECT_NE(zk_sim_set("W8", "advance_us", 1), ZK_SIM_OK) << "only a manual clock moves by the test";
}

TEST_F(Weno82Model, a_timer_shorter_than_the_sequence_skips_ticks_and_flags_an_overflow) {
    FT_HANDLE handle = open(w8);
    // [analog 0 range 4]: 25 + 3 us per sequence; timer 55 is 27.5 us, 56 is 28 us.
    for (const auto& [timer_low, timer_high, flagged] : {std::tuple{0x07, 0x03, true}, std::tuple{0x08, 0x03, false}}) {
        SCOPED_TRACE(flagged ? "timer 55" : "timer 56");
        Bytes payload = nibbles(hex("01 40 01 02 03 04 05 06 07 00 00") + zeros(7) + hex("00 00 00 00 03 08"));
        payload[18] = static_cast<uint8_t>(timer_low);
        payload[19] = static_cast<uint8_t>(timer_high);
        send(handle, hex("85 00 03 00 00") + payload);
        send(handle, start);
        // 20 ms gives the short timer many ticks in which to skip.
        std::this_thread::sleep_for(20ms);
        send(handle, stop);
        receive(handle, 64 * 1024);
        send(handle, status_request);
        // Only the 55 timer overflows and sets bit 2.
        EXPECT_EQ(receive(handle, 13), status_reply(flagged ? 2 : 0));
    }
}

TEST_F(Weno82Model, single_records_measure_every_held_position_after_one_sequence) {
    FT_HANDLE handle = open(w8);
    set("W8", "di", 3);
    set("W8", "counter0", 7);
    send(handle, measure);
    // 47 bytes are the header plus the 21-byte record as 42 nibbles.
    Bytes reply = receive(handle, 47);
    ASSERT_EQ(reply.size(), 47u);
    EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 5), hex("90 0A 02 00 00"));
    Bytes record(21);
    // Each pair of nibbles is joined back into one byte, low half first.
    for (size_t i = 0; i < 21; ++i) record[i] = static_cast<uint8_t>(reply[5 + 2 * i] | reply[6 + 2 * i] << 4);
    for (int input = 0; input < 8; ++input)
        EXPECT_EQ(record[2 * input] | record[2 * input + 1] << 8, input << 12) << "reading 0 of input " << input;
    // The last five bytes hold counter 0's 7, counter 1's 0, and di's 3.
    EXPECT_EQ(Bytes(record.begin() + 16, record.end()), hex("07 00 00 00 03"));

    // Fixed codes, read from the positions the held record names.
    set("W8", "values", 0);
    set("W8", "code5", 0x1234);
    send(handle, hex("85 00 03 00 00") + nibbles(hex("02 25 02 02 03 04 05 06 07 20 03") + zeros(7) +
                                                  hex("00 00 00 00 03 08")));
    send(handle, measure);
    reply = receive(handle, 47);
    ASSERT_EQ(reply.size(), 47u);
    // The first held position names input 5, so its reading is code5 in nibbles.
    EXPECT_EQ(Bytes(reply.begin() + 5, reply.begin() + 13), hex("04 03 02 01 00 00 00 08"));
}

TEST_F(Weno82Model, reply_faults_hit_the_next_reply_only) {
    FT_HANDLE handle = open(w8);
    set("W8", "drop_next_reply", 1);
    send(handle, status_request);
    // The dropped reply leaves nothing to read before the time-out.
    EXPECT_EQ(receive(handle, 13), Bytes{});
    set("W8", "wrong_next_reply", 1);
    send(handle, status_request);
    // The wrong reply does not start with the status command byte.
    EXPECT_NE(receive(handle, 13)[0], 0x82);
    set("W8", "cut_next_reply", 3);
    send(handle, status_request);
    // Only the first 3 bytes of the cut reply arrive.
    EXPECT_EQ(receive(handle, 13), hex("82 08 00"));
    set("W8", "delay_next_reply_ms", 150);
    send(handle, status_request);
    // The 150 ms delay is longer than the 100 ms read time-out; after another 100 ms the reply has
    // arrived.
    EXPECT_EQ(receive(handle, 13), Bytes{}) << "later than the 100 ms time-out";
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(receive(handle, 13), status_reply(0));
    send(handle, status_request);
    // The fault affected only that one reply.
    EXPECT_EQ(receive(handle, 13), status_reply(0));

    set("W8", "alter_next_readback", 1);
    send(handle, read_back);
    // The altered read-back reports N as 9 instead of 8.
    EXPECT_EQ(receive(handle, 53)[5], 9);
    set("W8", "alter_next_readback", 2);
    send(handle, read_back);
    EXPECT_EQ(receive(handle, 53)[5 + 2 * 11], 2) << "counter 0's flag";
    set("W8", "reject_next_config", 1);
    send(handle, upload_8);
    send(handle, status_request);
    // The forced rejection shows as status 4, as for an invalid record.
    EXPECT_EQ(receive(handle, 13), status_reply(4));
}

TEST_F(Weno82Model, its_state_survives_a_close_and_records_while_closed_are_lost) {
    FT_HANDLE handle = open(w8);
    send(handle, upload_8);
    send(handle, hex("92 04 00 00 00 00 00 01 00"));
    send(handle, start);
    ASSERT_EQ(FT_Close(handle), FT_OK);
    // The closed handle is dropped from the list so that TearDown does not close it again.
    handles_.clear();
    std::this_thread::sleep_for(10ms);
    // Closing the handle stopped neither the stream nor the output state.
    EXPECT_EQ(model_value("W8", "streaming"), 1);
    EXPECT_EQ(model_value("W8", "do"), 1);

    handle = open(w8);
    send(handle, stop);
    receive(handle, 64 * 1024);
    send(handle, status_request);
    // The records due while no handle was open were lost, and the status shows bit 2, the same bit
    // the overflow knob sets.
    EXPECT_EQ(receive(handle, 13), status_reply(2));
}

TEST_F(Weno82Model, a_full_host_queue_drops_whole_records) {
    set("W8", "manual_clock", 1);
    FT_HANDLE handle = open(w8);
    // Three inputs, timer 150 (75 us): 6-byte records, 64 KiB full after about 0.82 s.
    send(handle, hex("85 00 03 00 00") + nibbles(hex("03 00 01 02 03 04 05 06 07 96 00") + zeros(7) +
                                                  hex("00 00 00 00 03 08")));
    send(handle, start);
    set("W8", "advance_us", 1e6);
    // 1e6 us / 75 us gives 13333 records, whether kept or lost.
    EXPECT_EQ(model_value("W8", "records"), 13333) << "lost records count too";
    // 65536 / 6 gives 10922 whole records, which is 65532 bytes; the last 4 bytes stay empty.
    EXPECT_EQ(queued(handle), 64u * 1024 / 6 * 6) << "no part of a record";
    // 13333 - 10922 = 2411 records were dropped, starting at record 10922.
    EXPECT_EQ(model_value("W8", "records_dropped"), 13333 - 10922);
    EXPECT_EQ(model_value("W8", "first_dropped_record"), 10922);
    send(handle, stop);
    const Bytes records = receive(handle, 64 * 1024);
    for (size_t r = 1; r * 6 < records.size(); ++r) {
        // The low 12 bits carry the record counter, as in the split-record test.
        const unsigned previous = (records[(r - 1) * 6] | records[(r - 1) * 6 + 1] << 8) & 0xFFF;
        const unsigned current = (records[r * 6] | records[r * 6 + 1] << 8) & 0xFFF;
        ASSERT_EQ(current, (previous + 1) & 0xFFF) << "records stay in order up to the first loss";
    }
    send(handle, status_request);
    // The loss shows as bit 2 in the status.
    EXPECT_EQ(receive(handle, 13), status_reply(2));

    // A new start counts afresh; a queue with room drops nothing.
    send(handle, start);
    set("W8", "advance_us", 75 * 100);
    EXPECT_EQ(model_value("W8", "records_dropped"), 0);
    // -1 means no record was dropped.
    EXPECT_EQ(model_value("W8", "first_dropped_record"), -1);
    EXPECT_EQ(queued(handle), 100u * 6);
    send(handle, stop);
}

TEST_F(Weno82Model, every_variant_names_itself_with_its_ids) {
    const char* const models[] = {"weno-8257",   "weno-8257a",  "weno-8257e",  "weno-8257ca", "weno-8257ce",
                                  "weno-8257da", "weno-8257de", "weno-8283ca", "weno-8283ce"};
    const uint32_t ids[] = {0x0403C250, 0xB3C09140, 0xB3C09141, 0xB3C09142, 0xB3C09143,
                            0xB3C09146, 0xB3C09147, 0xB3C09144, 0xB3C09145};
    std::string fixture = "modules:\n";
    // Each module gets a line with no serial, so the list order is the order of models.
    for (const char* model : models) fixture += std::string("  - {model: ") + model + "}\n";
    load_fixture(fixture);
    uint32_t count = 0;
    ASSERT_EQ(FT_CreateDeviceInfoList(&count), FT_OK);
    ASSERT_EQ(count, 9u);
    std::vector<FT_DEVICE_LIST_INFO_NODE> nodes(count);
    ASSERT_EQ(FT_GetDeviceInfoList(nodes.data(), &count), FT_OK);
    for (size_t i = 0; i < nodes.size(); ++i) {
        std::string upper = models[i];
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_EQ(nodes[i].ID, ids[i]) << models[i];
        // Every variant reports the same Type, 5.
        EXPECT_EQ(nodes[i].Type, 5u);
        EXPECT_STREQ(nodes[i].Description, upper.c_str());
        // Locations count from 1 in the upper bits: 0x11 for the first module and 0x91 for the
        // ninth.
        EXPECT_EQ(nodes[i].LocId, ((i + 1) << 4) | 1);
    }
    // A module added by its ids alone gets its family's model.
    ASSERT_EQ(zk_sim_add_module("{vid: 0xB3C0, pid: 0x9145, serial: BYID}"), ZK_SIM_OK) << zk_sim_refusal();
    // Reading a value succeeds only for a module the simulator knows, and a new module is not
    // streaming.
    EXPECT_EQ(model_value("BYID", "streaming"), 0);
}

} // namespace
