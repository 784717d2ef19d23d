// The virtual WENO-9322 as the host meets it through libftd2xx.so: framed
// requests on the control interface, blocks on the data interface, time moved
// by the module's own clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "sim_test_support.h"
#include "zorek_outside/ftd2xx.h"
#include "../support/hex_bytes.h"

namespace {

// Index 0 in the device list is the control interface (serial 930X7) and index 1 is the data
// interface (931X7); this holds only while X7 is the sole module loaded.
constexpr int control = 0, data = 1; // list indexes of the two interfaces
// send and take never pass more than this in one D2XX call, because a 257-byte FT_Write on the
// control interface is logged as a violation.
constexpr size_t piece = 256;        // the most a driver moves in one call
// Each block is 1024 bytes of samples (512 16-bit words) followed by a 16-byte trail. The tests
// read the block number at bytes 1024-1025, the sample-byte sum at 1028 and the flags at 1029.
constexpr size_t block = 1040;

// Every test reaches this module as "X7" through set, get and zk_sim_set.
const char* const fixture = R"(
settings: {timeout_scale: 0.05}
modules:
  - {model: weno-9322, serial: X7, port: 7, options: {values: self-describing}}
)";

// Requests and replies as a host encodes them; the shared vectors below pin them.
uint8_t checksum_of(const Bytes& bytes, size_t from) {
    // The 8-bit sum wraps, and it covers bytes from `from` to the end. The start byte is skipped
    // by passing 1.
    uint8_t sum = 0;
    for (size_t i = from; i < bytes.size(); ++i) sum = static_cast<uint8_t>(sum + bytes[i]);
    return sum;
}
void put_nibbles(Bytes& out, const Bytes& bytes, uint8_t tag) {
    // Each byte becomes two bytes, low nibble first, each tagged in its high nibble. For example,
    // 0x29 with tag 0x10 gives 19 12.
    for (uint8_t b : bytes) out.push_back(tag | (b & 0x0F)), out.push_back(tag | b >> 4);
}
Bytes request(uint8_t number, uint8_t type, const Bytes& address, const Bytes& values = {}) {
    // The second byte carries the packet number in its low nibble, so numbers above 15 would spill
    // into the tag bits.
    Bytes out{0xF8, static_cast<uint8_t>(0x10 | number), type};
    put_nibbles(out, address, 0x10);
    put_nibbles(out, values, 0x00);
    // The sum is taken before F7 is appended, so it covers the number, the type and the operand
    // nibbles only.
    const uint8_t sum = checksum_of(out, 1);
    out.push_back(0xF7);
    put_nibbles(out, {sum}, 0x00);
    out.push_back(0xF9);
    return out;
}
Bytes read_request(uint8_t address, uint8_t count, uint8_t number = 0) {
    // The low nibble of the type holds count - 1. For read_request(41, 4, 2): the type is 0x33,
    // the address 0x29 becomes 19 12, and the sum is 0x12+0x33+0x19+0x12 = 0x70, sent as 00 07.
    return request(number, static_cast<uint8_t>(0x30 | (count - 1)), {address});
}
Bytes write_request(uint8_t address, const Bytes& values, uint8_t number = 0) {
    // Here the type's low nibble is values.size() - 1, so an empty values list would underflow.
    // Every write in these tests carries one or two values.
    return request(number, static_cast<uint8_t>(0x50 | (values.size() - 1)), {address}, values);
}
// A reply frames its content between FA and FB and uses the same F7-plus-checksum trail as a
// request. The checksum skips only the FA.
Bytes reply(const Bytes& content, uint8_t number = 0) {
    Bytes out{0xFA, static_cast<uint8_t>(0x10 | number)};
    out.insert(out.end(), content.begin(), content.end());
    const uint8_t sum = checksum_of(out, 1);
    out.push_back(0xF7);
    put_nibbles(out, {sum}, 0x00);
    out.push_back(0xFB);
    return out;
}
Bytes data_reply(const Bytes& values, uint8_t number = 0) {
    Bytes content;
    put_nibbles(content, values, 0x00);
    return reply(content, number);
}
// An error's content is F3 followed by the error type and a 16-bit index, low byte first, all
// spread into nibbles. error_reply(2, 7) therefore holds 02 00 07 00 00 00.
Bytes error_reply(uint8_t type, uint16_t index, uint8_t number = 0) {
    Bytes content{0xF3};
    put_nibbles(content, {type, static_cast<uint8_t>(index), static_cast<uint8_t>(index >> 8)}, 0x00);
    return reply(content, number);
}
// This is reply({}) for packet 0: the sum 0x10 is sent as 00 01.
const Bytes ack = hex("FA 10 F7 00 01 FB");

// Reads a little-endian 16-bit word, as used for samples and block numbers.
uint16_t word_at(const Bytes& bytes, size_t at) { return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8); }

class Weno9Model : public VirtualHardwareTest {
protected:
    // Every test begins on newly loaded hardware with the manual clock on, so model time stands
    // still until advance_us is set.
    void SetUp() override {
        VirtualHardwareTest::SetUp();
        fresh_hardware(fixture);
    }
    void TearDown() override {
        // Only handles still listed in handles_ are closed, so a test that closes one itself
        // removes it from the list.
        for (FT_HANDLE handle : handles_) FT_Close(handle);
        VirtualHardwareTest::TearDown();
    }
    // Violations are counted, not fatal; the module's clock moves only when told.
    void fresh_hardware(const std::string& yaml) {
        // Handles from an earlier load are closed before the fixture is replaced. That lets the
        // looping tests reload for each case.
        for (FT_HANDLE handle : handles_) FT_Close(handle);
        handles_.clear();
        load_fixture(yaml);
        ASSERT_EQ(zk_sim_set_setting("abort_on_violation", 0), ZK_SIM_OK);
        uint32_t count = 0;
        // Building the list here makes the indexes passed to open refer to this fixture's
        // interfaces.
        ASSERT_EQ(FT_CreateDeviceInfoList(&count), FT_OK);
        set("manual_clock", 1);
    }
    FT_HANDLE open(int index) {
        FT_HANDLE handle = nullptr;
        EXPECT_EQ(FT_Open(index, &handle), FT_OK) << zk_sim_refusal();
        // The two-second read and write timeouts matter only when the clock runs on its own. Under
        // the manual clock, take reads only what is already queued.
        EXPECT_EQ(FT_SetTimeouts(handle, 2000, 2000), FT_OK);
        handles_.push_back(handle);
        return handle;
    }
    // Both interfaces as the driver sets them up: RTS/CTS, the data side in FIFO mode.
    void open_both(bool handshake = true, bool fifo_mode = true) {
        control_ = open(control);
        data_ = open(data);
        // The same flow setting goes to both interfaces. Without RTS/CTS, the tests expect a full
        // queue or a stall to drop blocks instead of holding them in the FIFO.
        const uint16_t flow = handshake ? FT_FLOW_RTS_CTS : FT_FLOW_NONE;
        ASSERT_EQ(FT_SetFlowControl(control_, flow, 0, 0), FT_OK);
        ASSERT_EQ(FT_SetFlowControl(data_, flow, 0, 0), FT_OK);
        if (fifo_mode) {
            // Without this mode the tests expect every block to be dropped, even with the data
            // interface open.
            ASSERT_EQ(FT_SetBitMode(data_, 0xFF, FT_BITMODE_SYNC_FIFO), FT_OK);
        }
    }
    static void set(const char* key, double value) {
        // A refusal fails the test at once and prints the reason the simulator gave.
        ASSERT_EQ(zk_sim_set("X7", key, value), ZK_SIM_OK) << key << ": " << zk_sim_refusal();
    }
    static double get(const char* key) { return model_value("X7", key); }
    static uint32_t violation_count() {
        uint32_t count = 0;
        // A null buffer with size 0 asks only for the count, not the text of the first violation.
        EXPECT_EQ(zk_sim_violations(&count, nullptr, 0), ZK_SIM_OK);
        return count;
    }

    static void send(FT_HANDLE handle, const Bytes& bytes) {
        // Long requests, such as the 66-byte one, go out in pieces of at most 256 bytes so the
        // control interface's per-call limit is never crossed.
        for (size_t done = 0; done < bytes.size(); done += piece) {
            const uint32_t count = static_cast<uint32_t>(std::min(piece, bytes.size() - done));
            uint32_t written = 0;
            // FT_Write takes a non-const buffer, so the const data is cast for the call.
            ASSERT_EQ(FT_Write(handle, const_cast<uint8_t*>(bytes.data() + done), count, &written), FT_OK);
            ASSERT_EQ(written, count);
        }
    }
    static uint32_t queued(FT_HANDLE handle) {
        uint32_t count = 0;
        EXPECT_EQ(FT_GetQueueStatus(handle, &count), FT_OK);
        return count;
    }
    // What is queued, in pieces; nothing waits for time to pass.
    static Bytes take(FT_HANDLE handle, size_t most = SIZE_MAX) {
        Bytes bytes;
        // The count is fixed from the queue status at entry. Bytes that arrive while reading are
        // left for the next call.
        for (size_t n = std::min<size_t>(queued(handle), most); n > 0;) {
            Bytes part(std::min(piece, n));
            uint32_t got = 0;
            EXPECT_EQ(FT_Read(handle, part.data(), static_cast<uint32_t>(part.size()), &got), FT_OK);
            // Only the `got` bytes actually read are kept, and n shrinks by the same amount.
            bytes.insert(bytes.end(), part.begin(), part.begin() + got);
            n -= got;
        }
        return bytes;
    }
    // One request, and the reply it queued at once.
    Bytes exchange(const Bytes& bytes) {
        // A reply delayed by reply_late_ms or a stall is not yet queued here, so exchange returns
        // it empty under the manual clock.
        send(control_, bytes);
        return take(control_);
    }

    std::vector<FT_HANDLE> handles_;
    // These are set only by open_both, or by tests that open an interface themselves.
    FT_HANDLE control_ = nullptr, data_ = nullptr;
};

TEST_F(Weno9Model, shows_two_interfaces_named_after_its_serial) {
    uint32_t count = 0;
    ASSERT_EQ(FT_CreateDeviceInfoList(&count), FT_OK);
    // A single WENO-9322 shows up as two list entries, one per interface.
    ASSERT_EQ(count, 2u);
    std::vector<FT_DEVICE_LIST_INFO_NODE> nodes(count);
    ASSERT_EQ(FT_GetDeviceInfoList(nodes.data(), &count), FT_OK);
    const struct {
        const char* serial;
        const char* description;
        uint32_t location;
    } expected[] = {{"930X7", "WENO-9322 A", 0x71}, {"931X7", "WENO-9322 B", 0x72}};
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_STREQ(nodes[i].SerialNumber, expected[i].serial);
        EXPECT_STREQ(nodes[i].Description, expected[i].description);
        EXPECT_EQ(nodes[i].Type, 6u);
        // The ID packs the vendor id 0xB3C0 above the product id 0x919F, the same pair used to add
        // a module by ids below.
        EXPECT_EQ(nodes[i].ID, 0xB3C0919Fu);
        EXPECT_EQ(nodes[i].LocId, expected[i].location);
    }
    // A module given by its ids alone is this model, and its text names its serial.
    ASSERT_EQ(zk_sim_add_module("{vid: 0xB3C0, pid: 0x919F, serial: BYID}"), ZK_SIM_OK) << zk_sim_refusal();
    // The added module is addressed by its second interface's serial, 931 followed by its own
    // serial.
    EXPECT_EQ(model_value("931BYID", "streaming"), 0);
    ASSERT_EQ(FT_CreateDeviceInfoList(&count), FT_OK);
    // After the list is rebuilt, the new module's control interface follows X7's two entries at
    // index 2.
    control_ = open(2);
    // This request has number 1, type E1 and no operands. Its sum 0x11+0xE1 = 0xF2 is sent as 02
    // 0F.
    const Bytes text = exchange(hex("F8 11 E1 F7 02 0F F9"));
    // The length is a 3-byte header, 128 text bytes as 256 nibble bytes, and the trail F7, two
    // checksum nibbles, FB.
    ASSERT_EQ(text.size(), 3u + 256 + 4);
    EXPECT_EQ(Bytes(text.begin(), text.begin() + 3), hex("FA 11 E1"));
    std::string decoded;
    // Each character is rebuilt from a nibble pair, low nibble from the first byte and high nibble
    // from the second.
    for (size_t i = 0; i < 128; ++i) decoded += static_cast<char>((text[3 + 2 * i] & 0x0F) | text[4 + 2 * i] << 4);
    EXPECT_EQ(decoded, "WENO-9322       SN BYID         FW 1.0          " + std::string(80, ' '));
}

TEST_F(Weno9Model, answers_the_shared_vectors_and_refuses_what_it_cannot_take) {
    // A DI value of 5 is what the "DI" case reads back as 05 00.
    open_both();
    set("di", 5);
    // The host-side encoders above give the shared bytes.
    EXPECT_EQ(read_request(41, 4, 2), hex("F8 12 33 19 12 F7 00 07 F9"));
    // Address 40 = 0x28 becomes 18 12 and the value 01 becomes 01 00. The sum
    // 0x10+0x50+0x18+0x12+0x01+0x00 = 0x8B is sent as 0B 08.
    EXPECT_EQ(write_request(40, {0x01}), hex("F8 10 50 18 12 01 00 F7 0B 08 F9"));
    EXPECT_EQ(read_request(224, 4), hex("F8 10 33 10 1E F7 01 07 F9"));
    EXPECT_EQ(error_reply(2, 7), hex("FA 10 F3 02 00 07 00 00 00 F7 0C 00 FB"));

    // The frame is 2 + 63 + 1 = 66 bytes, and the length error below carries that 66 as its index.
    Bytes too_long = hex("F8 10") + zeros(63) + hex("F9");
    const struct {
        const char* what;
        Bytes request;
        Bytes reply;
        bool refused;
    } cases[] = {
        {"DI", hex("F8 10 30 10 10 F7 00 06 F9"), hex("FA 10 05 00 F7 05 01 FB"), false},
        {"40 := 0, as after init", hex("F8 10 50 18 12 00 00 F7 0A 08 F9"), ack, false},
        {"18 := 1", hex("F8 13 50 12 11 01 00 F7 07 08 F9"), hex("FA 13 F7 03 01 FB"), false},
        {"24 := 0x0B", hex("F8 14 50 18 11 0B 00 F7 08 09 F9"), hex("FA 14 F7 04 01 FB"), false},
        {"32 := 0x0F", hex("F8 15 50 10 12 0F 00 F7 06 09 F9"), hex("FA 15 F7 05 01 FB"), false},
        {"latch the counters", write_request(224, {1}), ack, false},
        {"counter 0", hex("F8 10 33 10 1E F7 01 07 F9"), hex("FA 10 08 07 06 05 04 03 02 01 F7 04 03 FB"), false},
        {"single reading before any", hex("F8 10 37 10 14 F7 0B 06 F9"), hex("FA 10") + zeros(16) + hex("F7 00 01 FB"),
         false},
        {"information", hex("F8 10 E0 F7 00 0F F9"),
         hex("FA 10 E0 02 02 03 09 01 00 00 00 00 04") + zeros(22) + hex("F7 05 00 FB"), false},
        {"a start restarts a request; bytes outside are ignored", hex("00 F9 F8 11 30 F8 10 30 10 10 F7 00 06 F9"),
         hex("FA 10 05 00 F7 05 01 FB"), false},
        {"4 bytes of a 1-byte register", hex("F8 12 33 19 12 F7 00 07 F9"), error_reply(3, 41, 2), true},
        {"an operand too many", hex("F8 10 50 18 12 01 00 00 F7 00 00 F9"),
         hex("FA 10 F3 02 00 07 00 00 00 F7 0C 00 FB"), true},
        {"a data nibble tagged 0x10", hex("F8 10 50 18 12 01 10 F7 00 00 F9"), error_reply(2, 6), true},
        {"a wrong checksum", hex("F8 10 30 10 10 F7 01 06 F9"), error_reply(1, 0x60), true},
        {"no packet number", hex("F8 30 10 10 F7 00 04 F9"), error_reply(2, 1), true},
        {"an unknown type", hex("F8 10 40 10 10 F7 00 06 F9"), error_reply(2, 2), true},
        {"an operand missing", hex("F8 10 30 10 F7 00 04 F9"), error_reply(2, 4), true},
        {"longer than 64 bytes", too_long, error_reply(4, 66), true},
        {"range 4", write_request(16, {4}), error_reply(3, 16), true},
        {"mask bit 4", write_request(24, {0x10}), error_reply(3, 24), true},
        {"read of write-only DO", read_request(1, 1), error_reply(3, 1), true},
        {"write of read-only DI", write_request(0, {1}), error_reply(3, 0), true},
        {"2 bytes of DI", read_request(0, 2), error_reply(3, 0), true},
        {"no register at 2", read_request(2, 1), error_reply(3, 2), true},
        {"2 bytes to DO", write_request(1, {1, 1}), error_reply(3, 1), true},
        {"9 bytes of the reading", read_request(64, 9), error_reply(3, 64), true},
        {"both counters at once", read_request(224, 8), error_reply(3, 224), true},
        {"40 := 2", write_request(40, {2}), error_reply(3, 40), true},
        {"80 := 0", write_request(80, {0}), error_reply(3, 80), true},
        {"224 := 2", write_request(224, {2}), error_reply(3, 224), true},
    };
    // For type-2 errors the index is the offset of the offending byte. For example, in "an operand
    // missing" the F7 at offset 4 stands where the second address nibble belongs. For the wrong
    // checksum the index is the sum the module computed: 0x10+0x30+0x10+0x10 = 0x60, where the
    // request sent 0x61.
    uint32_t violations = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(exchange(c.request), c.reply);
        // Each refused request adds one violation.
        violations += c.refused ? 1 : 0;
        // The stray 00 F9 in front of the restarted request adds two more, one for each byte.
        if (c.request[0] != 0xF8) violations += 2; // the two bytes before the request
    }
    // 20 of the cases are marked refused.
    EXPECT_EQ(get("refused_requests"), 20);
    EXPECT_EQ(violation_count(), violations);
    // Five writes are accepted: 40:=0, 18:=1, 24:=0x0B, 32:=0x0F and the latch 224:=1.
    EXPECT_EQ(get("register_writes"), 5) << "refused writes are not logged";
}

TEST_F(Weno9Model, registers_take_effect_and_are_logged) {
    open_both();
    const struct {
        Bytes request;
        Bytes reply;
    } steps[] = {
        {write_request(1, {0x07}), ack},   // DO keeps bits 0-1
        {write_request(16, {1}), ack},     // ranges: in0 r1, in1 r3, in2 r2, in3 r0
        {write_request(17, {3}), ack},
        {write_request(18, {2}), ack},
        {write_request(80, {1}), ack},     // reading 0
        {write_request(80, {1}), ack},     // reading 1
        {read_request(64, 8), data_reply(hex("01 10 01 70 01 A0 01 C0"))},
        {read_request(64, 2), data_reply(hex("01 10"))},
        {read_request(224, 4), data_reply(hex("00 00 00 00"))}, // nothing latched yet
        {write_request(40, {1}), error_reply(3, 40)},             // mask 0
        {read_request(41, 1), data_reply(hex("00"))},
    };
    // Each step is checked on its own reply, so one failed step does not hide the ones after it.
    for (const auto& step : steps) EXPECT_EQ(exchange(step.request), step.reply);
    // The write of 0x07 leaves only the low two bits, giving 3.
    EXPECT_EQ(get("do"), 3);

    set("counter1", 0xFF000001);
    // Counter 1 reads zero until a latch, whatever the live count is.
    EXPECT_EQ(exchange(read_request(228, 4)), data_reply(hex("00 00 00 00")));
    EXPECT_EQ(exchange(write_request(224, {1})), ack);
    set("counter1", 5);
    // The value 0xFF000001 was latched by 224:=1, so setting the live counter to 5 afterwards does
    // not show. It reads back low byte first.
    EXPECT_EQ(exchange(read_request(228, 4)), data_reply(hex("01 00 00 FF"))) << "the latched value";

    // Each entry is address << 8 | value as written. For example, 0x0107 keeps the 0x07 that DO
    // itself trimmed, and 0x5001 is a reading trigger. The refused 40:=1 and all reads are absent.
    const std::vector<double> log = {0x0107, 0x1001, 0x1103, 0x1202, 0x5001, 0x5001, 0xE001};
    ASSERT_EQ(get("register_writes"), log.size());
    for (size_t i = 0; i < log.size(); ++i)
        EXPECT_EQ(get(("register_write" + std::to_string(i)).c_str()), log[i]) << i;
    set("register_writes", 0);
    EXPECT_EQ(get("register_writes"), 0);
}

// Block k of a stream at divider d over c inputs is whole at frame (512 k + 511) / c.
TEST_F(Weno9Model, blocks_leave_when_their_last_sample_is_taken) {
    const struct {
        uint8_t mask, divider;
        double block0_us, block1_us;
    } cases[] = {
        {0x0B, 0, 170 * 1.25, 341 * 1.25},
        {0x0F, 1, 127 * 2.5, 255 * 2.5},
        {0x01, 255, 511 * 320.0, 1023 * 320.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.mask));
        fresh_hardware(fixture);
        open_both();
        exchange(write_request(24, {c.mask}));
        exchange(write_request(32, {c.divider}));
        exchange(write_request(40, {1}));
        set("advance_us", c.block0_us - 0.25);
        EXPECT_EQ(queued(data_), 0u);
        set("advance_us", 0.25);
        EXPECT_EQ(queued(data_), block);
        set("advance_us", c.block1_us - c.block0_us - 0.25);
        EXPECT_EQ(queued(data_), block);
        set("advance_us", 0.25);
        EXPECT_EQ(queued(data_), 2 * block);
        // Status bit 0 is set while streaming, and no drop has set bit 1.
        EXPECT_EQ(exchange(read_request(41, 1)), data_reply(hex("01")));
        // A stop drops the block being filled.
        exchange(write_request(40, {0}));
        set("advance_us", c.block1_us * 4);
        // Four times the block-1 time passes after the stop, yet nothing more arrives. The
        // part-filled third block was discarded instead of being sent.
        EXPECT_EQ(queued(data_), 2 * block);
        EXPECT_EQ(get("blocks_produced"), 2);
        EXPECT_EQ(get("streaming"), 0);
    }
}

TEST_F(Weno9Model, streams_the_shared_self_describing_blocks) {
    open_both();
    // [in3 r0, in0 r2, in1 r1]: the module sends in0, in1, in3.
    for (const Bytes& step : {write_request(19, {0}), write_request(16, {2}), write_request(17, {1}),
                              write_request(24, {0x0B}), write_request(32, {0}), write_request(40, {1})})
        EXPECT_EQ(exchange(step), ack);
    set("advance_us", 341 * 1.25);
    const Bytes blocks = take(data_);
    ASSERT_EQ(blocks.size(), 2 * block);
    EXPECT_EQ(Bytes(blocks.begin(), blocks.begin() + 8), hex("00 20 00 50 00 C0 01 20"));
    // Word 511 is sample 511: 511 % 3 = 1 gives input 1's tag, and the count 511 / 3 = 170 = 0xAA
    // gives 0x50AA.
    EXPECT_EQ(word_at(blocks, 1022), 0x50AA);
    EXPECT_EQ(Bytes(blocks.begin() + 1024, blocks.begin() + block), hex("00 00 00 00 FB 00") + zeros(10));
    // Sample 512 has 512 % 3 = 2, so block 1 opens with input 3's word, in the middle of a frame.
    EXPECT_EQ(word_at(blocks, block), 0xC0AA) << "block 1 starts mid-frame";
    EXPECT_EQ(Bytes(blocks.begin() + block + 1024, blocks.end()), hex("01 00 00 00 C0 00") + zeros(10));
    const uint16_t tags[] = {0x2000, 0x5000, 0xC000};
    for (size_t s = 0; s < 1024; ++s) {
        // Sample s sits in block s / 512 at word s % 512. Each block's 16-byte trail is skipped by
        // stepping a whole block.
        const size_t at = (s / 512) * block + 2 * (s % 512);
        // Each word is the input's tag in the top nibble over a 12-bit frame count. For example,
        // sample 7 is in frame 2 on input 1, giving 0x5002.
        ASSERT_EQ(word_at(blocks, at), tags[s % 3] | (s / 3 & 0xFFF)) << "sample " << s;
    }
}

TEST_F(Weno9Model, blocks_go_to_the_host_wait_in_the_fifo_or_are_dropped) {
    // Four inputs at divider 0: block k is whole at 160 k + 158.75 us.
    const auto after_blocks = [](double k) { return 160 * k - 1.25; };
    // The divisions round down: 1048576 / 1040 = 1008 blocks fit the host queue and 65536 / 1040 =
    // 63 fit the FIFO.
    const uint64_t queue_blocks = 1024 * 1024 / block, fifo_blocks = 64 * 1024 / block;
    const struct {
        const char* what;
        bool handshake, fifo_mode, data_open;
        std::function<void()> knob;
        double blocks_due;
        double delivered, dropped;
        std::vector<uint32_t> numbers; // of the first blocks the host sees
        uint8_t flags_of_second;
    } cases[] = {
        {"all delivered", true, true, true, nullptr, 10, 10, 0, {0, 1}, 0},
        {"no FIFO mode", true, false, true, nullptr, 10, 0, 10, {}, 0},
        {"data interface closed", true, true, false, nullptr, 10, 0, 10, {}, 0},
        {"a full queue without handshake", false, true, true, nullptr, double(queue_blocks + 2),
         double(queue_blocks), 2, {0, 1}, 0},
        {"a full queue with handshake", true, true, true, nullptr, double(queue_blocks + fifo_blocks + 2),
         double(queue_blocks), 2, {0, 1}, 0},
        {"drop block 1, which goes straight to the host", true, true, true, [] { set("drop_block", 1); }, 10, 10, 0,
         {0, 1}, 0},
        {"drop the first block that has to wait", true, true, true,
         [queue_blocks] { set("drop_block", double(queue_blocks)); }, double(queue_blocks + 3), double(queue_blocks),
         1, {0, 1}, 0},
        {"drop a block that waits out a stall", true, true, true,
         [] {
             set("stall_ms", 1);
             set("drop_block", 1);
         },
         10, 9, 1, {0, 2}, 0x02},
        {"a stall with handshake", true, true, true, [] { set("stall_ms", 1); }, 10, 10, 0, {0, 1}, 0},
        {"a stall without handshake", false, true, true, [] { set("stall_ms", 1); }, 10, 4, 6, {6, 7},
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fresh_hardware(fixture);
        open_both(c.handshake, c.fifo_mode);
        if (!c.data_open) {
            ASSERT_EQ(FT_Close(data_), FT_OK);
            // The data handle was pushed last by open_both, so dropping it here keeps TearDown
            // from closing it twice.
            handles_.pop_back();
        }
        // Knobs are set before the stream starts so they apply to the blocks they name.
        if (c.knob) c.knob();
        exchange(write_request(24, {0x0F}));
        exchange(write_request(40, {1}));
        set("advance_us", after_blocks(c.blocks_due));
        EXPECT_EQ(get("blocks_produced"), c.blocks_due);
        EXPECT_EQ(get("blocks_delivered"), c.delivered);
        EXPECT_EQ(get("blocks_dropped"), c.dropped);
        // Bit 1 of the status is set once any block has been dropped.
        EXPECT_EQ(exchange(read_request(41, 1)), data_reply({uint8_t(c.dropped ? 3 : 1)}));
        EXPECT_EQ(exchange(read_request(41, 1)), data_reply({1})) << "the read cleared bit 1";
        if (!c.data_open) continue;
        // Only two blocks are taken, enough to check the first two numbers and the flags of the
        // second.
        const Bytes seen = take(data_, 2 * block);
        ASSERT_EQ(seen.size(), c.numbers.size() * block);
        for (size_t i = 0; i < c.numbers.size(); ++i)
            EXPECT_EQ(seen[i * block + 1024] | seen[i * block + 1025] << 8, int(c.numbers[i]));
        if (!c.numbers.empty()) {
            // In the stall case with a drop, the host sees block 2 right after block 0, and that
            // block carries flag 0x02.
            EXPECT_EQ(seen[block + 1024 + 5], c.flags_of_second);
        }
        // Emptying the host queue gives waiting blocks room, so by the next check each produced
        // block is counted as delivered or dropped.
        take(data_); // room: waiting blocks follow
        EXPECT_EQ(get("blocks_delivered") + get("blocks_dropped"), c.blocks_due) << "nothing left waiting";
    }
}

// Its data interface is read many blocks at a time: no rule of the virtual
// D2XX is broken by that, unlike on a control interface.
TEST_F(Weno9Model, the_data_interface_is_read_in_large_pieces) {
    open_both();
    exchange(write_request(24, {0x0F}));
    exchange(write_request(40, {1}));
    set("advance_us", 8 * 160 + 1);
    ASSERT_EQ(queued(data_), 8 * block);
    Bytes blocks(8 * block);
    uint32_t got = 0;
    // This single read of 8320 bytes is above the 256-byte limit, and the next line expects it to
    // add no violation.
    ASSERT_EQ(FT_Read(data_, blocks.data(), static_cast<uint32_t>(blocks.size()), &got), FT_OK);
    EXPECT_EQ(got, blocks.size());
    EXPECT_EQ(violation_count(), 0u);
    Bytes request(257);
    // The same size plus one on the control interface is refused as a violation, and the check
    // below reads back its text.
    ASSERT_EQ(FT_Write(control_, request.data(), 257, &got), FT_OK);
    char first[160] = "";
    uint32_t count = 0;
    ASSERT_EQ(zk_sim_violations(&count, first, sizeof first), ZK_SIM_OK);
    EXPECT_STREQ(first, "FT_Write of 257 bytes on 930X7: more than 256 in one call");
}

TEST_F(Weno9Model, on_the_host_clock_a_blocked_read_wakes_for_each_block) {
    // Model time at a two-hundredth of the host's pace: a block every 32 ms,
    // well inside a read's 100 ms time-out, and the 1 MiB queue lasts half a
    // minute, so that a busy machine never fills it.
    set("clock_scale", 0.005);
    set("manual_clock", 0);
    open_both();
    exchange(write_request(24, {0x0F}));
    exchange(write_request(40, {1}));
    // Pieces of a block that is not yet whole: the read waits for it.
    Bytes blocks(8 * block);
    for (size_t done = 0; done < blocks.size(); done += piece) {
        uint32_t got = 0;
        const uint32_t count = static_cast<uint32_t>(std::min(piece, blocks.size() - done));
        ASSERT_EQ(FT_Read(data_, blocks.data() + done, count, &got), FT_OK);
        // A short read here would mean the read timed out before its block was whole.
        ASSERT_EQ(got, count) << "at byte " << done;
    }
    exchange(write_request(40, {0}));
    // Numbered without a gap, and none dropped up to the stop.
    for (size_t k = 0; k < 8; ++k) EXPECT_EQ(blocks[k * block + 1024], k);
    EXPECT_EQ(get("blocks_dropped"), 0);
}

TEST_F(Weno9Model, a_stall_holds_blocks_back_until_it_ends) {
    open_both();
    set("stall_ms", 1);
    exchange(write_request(24, {0x0F}));
    exchange(write_request(40, {1}));
    set("advance_us", 999);
    EXPECT_EQ(queued(data_), 0u);
    EXPECT_EQ(get("blocks_produced"), 6);
    set("advance_us", 1);
    // At 1000 us the one-millisecond stall ends and all six held blocks arrive together.
    EXPECT_EQ(queued(data_), 6 * block);
}

TEST_F(Weno9Model, a_corrupted_block_carries_a_wrong_sum_once) {
    open_both();
    set("corrupt_block", 1);
    exchange(write_request(24, {0x01}));
    exchange(write_request(40, {1}));
    const auto sums = [&] {
        set("advance_us", 3 * 512 * 1.25);
        const Bytes blocks = take(data_);
        std::vector<int> wrong;
        for (size_t k = 0; k * block < blocks.size(); ++k) {
            uint8_t sum = 0;
            for (size_t i = 0; i < 1024; ++i) sum = uint8_t(sum + blocks[k * block + i]);
            // The trail's byte 1028 is compared with the 8-bit sum of the 1024 sample bytes.
            wrong.push_back(blocks[k * block + 1028] != sum);
        }
        return wrong;
    };
    EXPECT_EQ(sums(), (std::vector<int>{0, 1, 0}));
    exchange(write_request(40, {0}));
    exchange(write_request(40, {1}));
    // After the restart no block is corrupted, so the knob acts once.
    EXPECT_EQ(sums(), (std::vector<int>{0, 0, 0})) << "spent";
}

TEST_F(Weno9Model, reply_knobs_change_only_the_next_reply) {
    open_both();
    const Bytes set_do = write_request(1, {2});
    const struct {
        const char* what;
        std::vector<std::pair<const char*, double>> knobs;
        Bytes reply;
        double late_us;
    } cases[] = {
        {"none", {}, ack, 0},
        {"missing", {{"reply_missing", 1}}, {}, 0},
        {"late", {{"reply_late_ms", 5}}, ack, 5000},
        {"cut", {{"reply_cut_after", 3}}, hex("FA 10 F7"), 0},
        {"wrong checksum", {{"reply_bad_checksum", 1}}, hex("FA 10 F7 01 01 FB"), 0},
        {"garbage", {{"reply_garbage", 3}}, hex("55 55 55 FA 10 F7 00 01 FB"), 0},
        {"an error", {{"reply_error_index", 7}, {"reply_error_type", 2}}, hex("FA 10 F3 02 00 07 00 00 00 F7 0C 00 FB"), 0},
        {"all at once", {{"reply_garbage", 1}, {"reply_bad_checksum", 1}, {"reply_cut_after", 4}}, hex("55 FA 10 F7"), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // DO is reset to 0 first, so reading back 2 afterwards proves the request under test took
        // effect.
        EXPECT_EQ(exchange(write_request(1, {0})), ack);
        for (const auto& [key, value] : c.knobs) set(key, value);
        send(control_, set_do);
        if (c.late_us > 0) {
            set("advance_us", c.late_us - 1);
            EXPECT_EQ(queued(control_), 0u);
            set("advance_us", 1);
        }
        EXPECT_EQ(take(control_), c.reply);
        EXPECT_EQ(get("do"), 2) << "the request took effect";
        set("di", 5);
        // The knobs are spent after one reply, so this read gets a whole, well-formed answer.
        EXPECT_EQ(exchange(read_request(0, 1)), data_reply({5})) << "the next reply is whole";
    }
    // Damaged or missing replies come from the module, and none of them counts as a host
    // violation.
    EXPECT_EQ(violation_count(), 0u);
}

TEST_F(Weno9Model, a_stream_left_running_drops_until_opened_and_state_survives_a_close) {
    fresh_hardware(R"(
modules:
  - {model: weno-9322, serial: X7, options: {stream_left_running: 1, counter0: 0x01000002, di: 9}}
)");
    set("advance_us", 1600);
    EXPECT_EQ(get("streaming"), 1);
    // Four inputs from power-up (the clock ran on its own until the fixture made it manual).
    EXPECT_GE(get("blocks_produced"), 10);
    // No handle is open at that point, so every block is dropped.
    EXPECT_EQ(get("blocks_dropped"), get("blocks_produced")) << "nobody listening";
    open_both();
    // A status of 3 means streaming with drops seen.
    EXPECT_EQ(exchange(read_request(41, 1)), data_reply({3}));
    EXPECT_EQ(exchange(write_request(40, {0})), ack);
    EXPECT_EQ(exchange(write_request(1, {1})), ack);
    EXPECT_EQ(exchange(write_request(224, {1})), ack);
    ASSERT_EQ(FT_Close(control_), FT_OK);
    // The control handle was pushed first, so it is the one erased.
    handles_.erase(handles_.begin());
    control_ = open(control);
    EXPECT_EQ(get("do"), 1);
    // The latch captured counter0 0x01000002, which reads back low byte first. The value survives
    // closing the control interface.
    EXPECT_EQ(exchange(read_request(224, 4)), data_reply(hex("02 00 00 01")));
    EXPECT_EQ(exchange(read_request(0, 1)), data_reply({9}));
    // The stream was stopped and the earlier status read cleared bit 1, so both bits read 0.
    EXPECT_EQ(exchange(read_request(41, 1)), data_reply({0}));
}

TEST_F(Weno9Model, refuses_bad_keys_values_and_options_with_a_reason) {
    const struct {
        const char* key;
        double value;
        const char* reason;
    } keys[] = {
        {"values", 3, "values is a whole number from 0 to 2, not 3"},
        {"code4", 1, "code 4 is above 3"},
        {"code0", 65536, "code0 is a whole number from 0 to 65535, not 65536"},
        {"di", 16, "di is a whole number from 0 to 15, not 16"},
        {"di", 1.5, "di is a whole number from 0 to 15, not 1.5"},
        {"counter0", 4294967296.0, "counter0 is a whole number from 0 to 4294967295, not 4.29497e+09"},
        {"stream_left_running", 2, "stream_left_running is a whole number from 0 to 1, not 2"},
        {"manual_clock", 0.5, "manual_clock is 0 or 1, not 0.5"},
        {"clock_scale", 0, "clock_scale must be positive and at most 1000, not 0"},
        {"advance_us", -1, "advance_us must be finite and not negative, at most 3.6e+09, not -1"},
        {"reply_late_ms", -1, "reply_late_ms must be a number from 0 to 60000, not -1"},
        {"reply_late_ms", std::numeric_limits<double>::quiet_NaN(), "reply_late_ms must be a number from 0 to 60000, not nan"},
        {"reply_garbage", 65, "reply_garbage is a whole number from 0 to 64, not 65"},
        {"reply_error_type", 256, "reply_error_type is a whole number from 0 to 255, not 256"},
        {"corrupt_block", -2, "corrupt_block is a whole number from -1 to 4294967295, not -2"},
        {"stall_ms", 1e9, "stall_ms must be a number from 0 to 60000, not 1e+09"},
        {"register_writes", 3, "register_writes (set to clear) is a whole number from 0 to 0, not 3"},
        {"blocks_dropped", 0, "the model has no key 'blocks_dropped'"},
        {"bogus", 0, "the model has no key 'bogus'"},
    };
    for (const auto& k : keys) {
        SCOPED_TRACE(k.key);
        // Each refusal is checked with its exact message, including the number formatting, such as
        // 4.29497e+09 and nan.
        EXPECT_EQ(zk_sim_set("X7", k.key, k.value), ZK_SIM_REFUSED);
        EXPECT_STREQ(zk_sim_refusal(), k.reason);
    }
    double value = 0;
    EXPECT_EQ(zk_sim_get("X7", "register_write0", &value), ZK_SIM_REFUSED);
    EXPECT_STREQ(zk_sim_refusal(), "register_write0: 0 writes are held");
    set("manual_clock", 0);
    // Stepping time by hand is refused once the clock runs on its own.
    EXPECT_EQ(zk_sim_set("X7", "advance_us", 1), ZK_SIM_REFUSED);
    EXPECT_STREQ(zk_sim_refusal(), "advance_us needs manual_clock");

    const struct {
        const char* entry;
        const char* reason;
    } entries[] = {
        {"{model: weno-9322, options: {values: loud}}",
         "values of model weno-9322 are fixed, self-describing or demo, not 'loud'"},
        {"{model: weno-9322, options: {colour: red}}", "unknown option 'colour' of model weno-9322"},
        {"{model: weno-9322, options: {counter0: 0x100000000}}", "counter0 0x100000000 is above 4294967295"},
        {"{model: weno-9322, interfaces: [{serial: A1}]}", "model weno-9322 has two interfaces, not 1"},
    };
    for (const auto& e : entries) {
        SCOPED_TRACE(e.entry);
        EXPECT_EQ(zk_sim_add_module(e.entry), ZK_SIM_REFUSED);
        // The reason is matched as a substring, so any text added around it does not break the
        // check.
        EXPECT_NE(std::string(zk_sim_refusal()).find(e.reason), std::string::npos) << zk_sim_refusal();
    }
}

} // namespace
