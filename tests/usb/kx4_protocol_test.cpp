// The KX4 protocol against bytes in memory: requests as they go on the wire,
// replies as they come back, every failure, and the purge that keeps a late
// reply from answering the next request.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/translation_resources.h"
#include "core/translations.h"
#include "devices/usb/weno9/kx4_protocol.h"
#include "support/error_code.h"
#include "support/main_log.h"
#include "support/memory_io.h"
#include "../support/hex_bytes.h"

namespace {

// Each byte becomes two bytes, low nibble first, with tag in the high nibble; in the shared cases
// data nibbles carry 0x00 and address nibbles 0x10, so address 41 (0x29) goes out as 19 12.
Bytes nibbles(const Bytes& data, uint8_t tag = 0x00) {
    Bytes out;
    for (uint8_t b : data) out.push_back(tag | (b & 0x0F)), out.push_back(tag | b >> 4);
    return out;
}

// A whole reply around body (packet number and content), with its checksum.
Bytes reply(const Bytes& body) {
    // The body bytes summed modulo 256: for body 10 05 00 the sum is 0x15, sent as F7 05 01 before
    // FB, which gives di_reply.
    uint8_t sum = 0;
    for (uint8_t b : body) sum = static_cast<uint8_t>(sum + b);
    return hex("FA") + body + hex("F7") + nibbles({sum}) + hex("FB");
}

// reply as the module sends it for request: under the request's packet number,
// its checksum (right or wrong) moved by as much. Only the first packet of the
// bytes is renumbered.
Bytes answering(Bytes reply, const Bytes& request) {
    // Only a reply that starts FA with a packet number 0x1_ is renumbered; empty replies, garbage
    // before the start byte, other start bytes and numbers such as 0x20 pass through unchanged, so
    // the protocol sees them as written.
    if (reply.size() < 2 || request.size() < 2 || reply[0] != 0xFA || (reply[1] & 0xF0) != 0x10) return reply;
    // The difference wraps modulo 256, so adding it to the checksum keeps a right checksum right
    // and a wrong one wrong by the same amount.
    const uint8_t delta = static_cast<uint8_t>(request[1] - reply[1]);
    reply[1] = request[1];
    // Looks for the first end byte only; anything behind it, such as a second reply, keeps its
    // number and checksum.
    size_t end = 2;
    while (end < reply.size() && reply[end] != 0xFB) ++end;
    // Adjusts only a checksum that sits as F7 and two untagged nibbles just before that end byte;
    // write_ack answering packet 0x12 gets delta 2 and becomes FA 12 F7 02 01 FB.
    if (end >= 5 && end < reply.size() && reply[end - 3] == 0xF7 && (reply[end - 2] & 0xF0) == 0 &&
        (reply[end - 1] & 0xF0) == 0) {
        const uint8_t sum = static_cast<uint8_t>((reply[end - 2] | reply[end - 1] << 4) + delta);
        reply[end - 2] = sum & 0x0F;
        reply[end - 1] = sum >> 4;
    }
    return reply;
}

// An acknowledgement carries no data: number 0x10 alone, so its checksum is 0x10, sent as 00 01.
const Bytes write_ack = hex("FA 10 F7 00 01 FB");
const Bytes di_reply = hex("FA 10 05 00 F7 05 01 FB");
// The information block is 16 bytes as 32 nibble bytes, with 0x40 (64) at byte 4; the untyped
// version omits E0, and its checksum is lower by exactly E0.
const Bytes information_64 = hex("FA 10 E0") + zeros(8) + hex("00 04") + zeros(22) + hex("F7 04 0F FB");
const Bytes information_64_untyped = hex("FA 10") + zeros(8) + hex("00 04") + zeros(22) + hex("F7 04 01 FB");
// 38 characters padded with spaces to 128, the full length identify keeps.
const std::string module_text = std::string("WENO-9322       SN 930X7        FW 1.0") + std::string(128 - 38, ' ');
// Number 0x11 because the text query is the second packet identify sends; answering renumbers it
// to the request anyway.
const Bytes text_reply = reply(hex("11 E1") + nibbles(Bytes(module_text.begin(), module_text.end())));

// The packets of a byte stream, each ending with the request end byte.
std::vector<Bytes> packets_of(const Bytes& wire) {
    // Starts with one empty packet and opens another after each end byte; the last is dropped,
    // being empty or lacking its end byte, so bytes after the last F9 are not returned and an
    // empty wire gives no packets.
    std::vector<Bytes> packets(1);
    for (uint8_t b : wire) {
        packets.back().push_back(b);
        if (b == kx4_request_end) packets.emplace_back();
    }
    packets.pop_back();
    return packets;
}

// Answers each request with the next queued reply.
class Kx4 : public ::testing::Test {
protected:
    void SetUp() override {
        // Each request takes the next reply, renumbered to the request's packet number; when none
        // is left the module stays silent and the read finds no data.
        io.on_write = [this](const Bytes& request) {
            if (replies.empty()) return;
            io.queue(answering(replies.front(), request));
            replies.pop_front();
        };
    }
    Kx4Protocol& protocol() {
        // A new protocol numbers its packets from 0x10 again; io and replies carry over.
        protocol_ = std::make_unique<Kx4Protocol>(&io, UsbInterface{0, 0xB3C0, 0x919F, "930X7"});
        return *protocol_;
    }
    // Sends n writes, each acknowledged, so the next packet has number n.
    void advance(Kx4Protocol& kx4, unsigned n) {
        const uint8_t one = 1;
        // Every acknowledged write uses one packet number; written is cleared afterwards so only
        // the requests under test are seen.
        for (unsigned k = 0; k < n; ++k) {
            replies.push_back(write_ack);
            kx4.write_memory(1, {&one, 1});
        }
        io.written.clear();
    }

    MemoryIo io;
    std::deque<Bytes> replies;
    std::unique_ptr<Kx4Protocol> protocol_;
};

enum class Op { read, write, information, text };

struct SharedCase {
    const char* what;
    bool request; // else a reply
    Op op;
    // The number the request must carry; on the wire it appears as 0x10 | number.
    unsigned number; // of a request
    uint8_t address;
    Bytes data; // written, or read (a read request: as many bytes as it asks for)
    Bytes wire;
    const char* error; // a reply's error, or null
    size_t max_send;   // an information reply's limit, or 0
};

// Each request wire is F8, the number, the type, nibble operands, F7 and the checksum of number
// through operands, then F9: read 4 @41 has type 0x30 | 3 = 0x33 and sum 12 + 33 + 19 + 12 = 0x70,
// sent as 00 07.
const SharedCase shared_data[] = {
    {"read 4 @41, #2", true, Op::read, 2, 41, zeros(4), hex("F8 12 33 19 12 F7 00 07 F9"), nullptr, 0},
    {"write 0x01 @40, #0", true, Op::write, 0, 40, {0x01}, hex("F8 10 50 18 12 01 00 F7 0B 08 F9"), nullptr, 0},
    {"write 0x00 @40, #0", true, Op::write, 0, 40, {0x00}, hex("F8 10 50 18 12 00 00 F7 0A 08 F9"), nullptr, 0},
    {"write 0x01 @18, #3", true, Op::write, 3, 18, {0x01}, hex("F8 13 50 12 11 01 00 F7 07 08 F9"), nullptr, 0},
    {"write 0x0B @24, #4", true, Op::write, 4, 24, {0x0B}, hex("F8 14 50 18 11 0B 00 F7 08 09 F9"), nullptr, 0},
    {"write 0x0F @32, #5", true, Op::write, 5, 32, {0x0F}, hex("F8 15 50 10 12 0F 00 F7 06 09 F9"), nullptr, 0},
    {"read 1 @0, #0", true, Op::read, 0, 0, zeros(1), hex("F8 10 30 10 10 F7 00 06 F9"), nullptr, 0},
    {"read 8 @64, #0", true, Op::read, 0, 64, zeros(8), hex("F8 10 37 10 14 F7 0B 06 F9"), nullptr, 0},
    {"read 4 @224, #0", true, Op::read, 0, 224, zeros(4), hex("F8 10 33 10 1E F7 01 07 F9"), nullptr, 0},
    {"information #0", true, Op::information, 0, 0, {}, hex("F8 10 E0 F7 00 0F F9"), nullptr, 0},
    {"text #1", true, Op::text, 1, 0, {}, hex("F8 11 E1 F7 02 0F F9"), nullptr, 0},
    {"reply DI = 5", false, Op::read, 0, 0, {0x05}, di_reply, nullptr, 0},
    {"reply counter 0x12345678", false, Op::read, 0, 224, hex("78 56 34 12"),
     hex("FA 10 08 07 06 05 04 03 02 01 F7 04 03 FB"), nullptr, 0},
    {"write acknowledgement", false, Op::write, 0, 40, {0x01}, write_ack, nullptr, 0},
    {"error type 2, index 7", false, Op::read, 0, 0, zeros(1), hex("FA 10 F3 02 00 07 00 00 00 F7 0C 00 FB"),
     "received error micropacket type:2 index:7", 0},
    {"information, byte 4 = 64", false, Op::information, 0, 0, {}, information_64, nullptr, 64},
    {"information without the type byte", false, Op::information, 0, 0, {}, information_64_untyped, nullptr, 64},
};

void assemble(Kx4Request& request, const SharedCase& c) {
    switch (c.op) {
    case Op::read: kx4_assemble_read(request, c.number, c.address, c.data.size()); break;
    case Op::write: kx4_assemble_write(request, c.number, c.address, c.data); break;
    case Op::information: kx4_assemble_query(request, c.number, kx4_information); break;
    case Op::text: kx4_assemble_query(request, c.number, kx4_text); break;
    }
}

uint8_t request_type(const SharedCase& c) {
    switch (c.op) {
    // The low nibble carries the transfer size minus one, so 8 bytes make 0x37 and 16 make 0x3F;
    // this is also the type the reply parser is told to expect.
    case Op::read: return static_cast<uint8_t>(kx4_read | (c.data.size() - 1));
    case Op::write: return static_cast<uint8_t>(kx4_write | (c.data.size() - 1));
    case Op::information: return kx4_information;
    case Op::text: return kx4_text;
    }
    return 0;
}

TEST_F(Kx4, the_shared_requests_are_built_byte_for_byte_and_decode_back) {
    for (const SharedCase& c : shared_data) {
        if (!c.request) continue;
        SCOPED_TRACE(c.what);
        Kx4Request request;
        assemble(request, c);
        EXPECT_EQ(Bytes(request.bytes().begin(), request.bytes().end()), c.wire);

        // Decoded back with the reply decoder: number, type, operands, checksum.
        const Bytes& w = c.wire;
        EXPECT_EQ(w.front(), kx4_request_start);
        EXPECT_EQ(w.back(), kx4_request_end);
        EXPECT_EQ(unsigned{w[1]}, 0x10 | c.number);
        EXPECT_EQ(w[2], request_type(c));
        if (c.op == Op::read || c.op == Op::write) {
            uint8_t address = 0;
            // The address follows the type as two address-tagged nibbles at index 3; write data
            // follows at index 5 as data-tagged nibbles.
            kx4_get_nibbles(w, 3, &address, 1, kx4_address_tag);
            EXPECT_EQ(address, c.address);
        }
        if (c.op == Op::write) {
            Bytes data(c.data.size());
            kx4_get_nibbles(w, 5, data.data(), data.size(), kx4_data_tag);
            EXPECT_EQ(data, c.data);
        }
        uint8_t sum = 0, checksum = 0;
        // Sums from the packet number up to the last operand; i + 4 < size stops before F7, the
        // two checksum nibbles and F9.
        for (size_t i = 1; i + 4 < w.size(); ++i) sum = static_cast<uint8_t>(sum + w[i]);
        ASSERT_EQ(w[w.size() - 4], kx4_checksum_marker);
        kx4_get_nibbles(w, w.size() - 3, &checksum, 1, kx4_data_tag);
        EXPECT_EQ(checksum, sum);

        // The protocol sends the same packet under the same number.
        io.written.clear();
        Kx4Protocol& kx4 = protocol();
        // Advancing by the number makes the protocol's next packet carry it; the text query is
        // identify's second packet, so it needs one write fewer.
        advance(kx4, c.op == Op::text ? c.number - 1 : c.number);
        if (c.op == Op::read) {
            // The reply holds exactly as many data bytes as the read asks for, so the read
            // completes.
            replies.push_back(reply(hex("10") + nibbles(c.data)));
            Bytes output(c.data.size());
            kx4.read_memory(c.address, output);
        } else if (c.op == Op::write) {
            replies.push_back(write_ack);
            kx4.write_memory(c.address, c.data);
        } else {
            replies.push_back(information_64);
            replies.push_back(text_reply);
            kx4.identify();
        }
        const std::vector<Bytes> sent = packets_of(io.written);
        ASSERT_FALSE(sent.empty());
        // The information query is the first packet identify sends; for the other cases the
        // operation's own packet is the last one written.
        EXPECT_EQ(c.op == Op::information ? sent.front() : sent.back(), c.wire);
    }
}

TEST_F(Kx4, the_shared_replies_decode_to_their_values_alone_and_through_the_protocol) {
    for (const SharedCase& c : shared_data) {
        if (c.request) continue;
        SCOPED_TRACE(c.what);
        const uint8_t type = request_type(c);
        // As a function of the bytes.
        const std::string parsed = error_text_of([&] {
            const Kx4ReplyContent content = kx4_parse_reply(c.wire, type);
            if (c.op == Op::read) {
                Bytes data(c.data.size());
                // Read data sits at kx4_content_position as data-tagged nibbles right after the
                // packet number.
                kx4_get_nibbles(c.wire, kx4_content_position, data.data(), data.size(), kx4_data_tag);
                EXPECT_EQ(data, c.data);
            }
            if (c.max_send) {
                ASSERT_TRUE(content.information);
                // The untyped case shows that after an information request the block is taken even
                // without the E0 byte.
                EXPECT_EQ(kx4_max_send_of(*content.information), c.max_send);
            }
        });
        // error_text_of yields the thrown error's text, empty when nothing is thrown, so parse and
        // protocol must agree on success and on the message.
        EXPECT_EQ(parsed, c.error ? c.error : "");

        // Through the protocol.
        Kx4Protocol& kx4 = protocol();
        replies.clear();
        // The case's wire is renumbered to the request by answering; for identify the text reply
        // follows it.
        replies.push_back(c.wire);
        Bytes output(c.data.size());
        const std::string through = error_text_of([&] {
            switch (c.op) {
            case Op::read: kx4.read_memory(c.address, output); break;
            case Op::write: kx4.write_memory(c.address, c.data); break;
            case Op::information:
            case Op::text:
                replies.push_back(text_reply);
                kx4.identify();
                break;
            }
        });
        EXPECT_EQ(through, c.error ? c.error : "");
        if (c.error) {
            // Parse errors carry 901, the same code the protocol's own failures use.
            EXPECT_EQ(error_code_of([&] { kx4_parse_reply(c.wire, type); }), 901);
            continue;
        }
        if (c.op == Op::read) {
            EXPECT_EQ(output, c.data);
        }
        if (c.max_send) {
            EXPECT_EQ(kx4.max_send(), c.max_send);
            // The limit is the information byte at kx4_max_send_offset, kept as received in
            // identity().
            EXPECT_EQ(size_t{kx4.identity().information[kx4_max_send_offset]}, c.max_send);
        }
    }
}

TEST_F(Kx4, packet_numbers_on_the_wire_run_from_0x10_to_0x1F_and_wrap) {
    Kx4Protocol& kx4 = protocol();
    const uint8_t zero = 0;
    Bytes numbers;
    // Sixteen numbers 0x10 to 0x1F, then the count wraps and the 17th and 18th writes reuse 0x10
    // and 0x11.
    for (int k = 0; k < 18; ++k) {
        replies.push_back(write_ack);
        io.written.clear();
        kx4.write_memory(1, {&zero, 1});
        numbers.push_back(io.written.at(1));
    }
    EXPECT_EQ(numbers, hex("10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D 1E 1F 10 11"));
}

TEST_F(Kx4, replies_the_protocol_accepts) {
    struct Case {
        const char* what;
        Bytes reply;
    } cases[] = {
        {"a checksum", di_reply},
        {"no checksum: nothing to test", hex("FA 10 05 00 FB")},
        {"a micropacket the host does not know, after the data", reply(hex("10 05 00 40"))},
    };
    // Each reply reaches the protocol renumbered but otherwise as written: a reply without F7 is
    // taken without a check, and an unknown micropacket after the data is ignored.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Kx4Protocol& kx4 = protocol();
        replies.push_back(c.reply);
        uint8_t di = 0;
        kx4.read_memory(0, {&di, 1});
        EXPECT_EQ(di, 0x05);
    }
}

TEST_F(Kx4, every_failure_names_its_cause_purges_and_leaves_the_next_exchange_in_step) {
    struct Case {
        const char* what;
        Bytes reply;
        size_t n; // bytes read
        size_t write_limit;
        const char* text;
    } cases[] = {
        {"a short write", di_reply, 1, 3, "send_buffer"},
        {"fewer data than asked for", di_reply, 4, SIZE_MAX, "get_nibble little data"},
        {"a data pair whose second byte has tag 0x10", hex("FA 10 05 10 F7 05 02 FB"), 1, SIZE_MAX,
         "get_nibble bad high nibble"},
        {"a checksum with a tag", hex("FA 10 05 00 F7 15 01 FB"), 1, SIZE_MAX, "get_nibble bad high nibble"},
        {"a wrong checksum", hex("FA 10 05 00 F7 06 01 FB"), 1, SIZE_MAX, "wrong checksum"},
        {"an error micropacket", hex("FA 10 F3 02 00 07 00 00 00 F7 0C 00 FB"), 1, SIZE_MAX,
         "received error micropacket type:2 index:7"},
        {"an error micropacket with the largest values", reply(hex("10 F3 0F 0F 0F 0F 0F 0F")), 1, SIZE_MAX,
         "received error micropacket type:255 index:65535"},
        {"an error micropacket cut short", hex("FA 10 F3 FB"), 1, SIZE_MAX, "get_nibble little data"},
        {"no reply", {}, 1, SIZE_MAX, "recv_packet no data"},
        {"a reply cut after three bytes", hex("FA 10 05"), 1, SIZE_MAX, "recv_packet no data"},
        {"no end byte in 65535 bytes", Bytes(0xFFFF, 0x00), 1, SIZE_MAX, "recv_packet too large packet"},
        {"another start byte", hex("FC 10 05 00 F7 05 01 FB"), 1, SIZE_MAX, "missing start response"},
        {"garbage before the start byte", hex("00") + di_reply, 1, SIZE_MAX, "missing start response"},
        {"no packet number", hex("FA 20 05 00 F7 25 00 FB"), 1, SIZE_MAX, "missing packet number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Kx4Protocol& kx4 = protocol();
        // Drops bytes left from the previous case, so the only input is this case's reply.
        io.incoming.clear();
        io.write_limit = c.write_limit;
        io.purges = 0;
        // Only the failing request is answered; the deque is refilled for the follow-up read
        // below.
        replies.assign({c.reply});
        // c.n bytes are asked for; 4 against di_reply's single data byte gives too little data.
        Bytes output(c.n);
        try {
            kx4.read_memory(0, output);
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            // Error micropacket values read low nibble first: the type is two nibbles, 02 00
            // giving 2, and the index four, 07 00 00 00 giving 7, so all 0F gives 255 and 65535.
            EXPECT_EQ(e.code(), 901);
            EXPECT_STREQ(e.what(), c.text);
        }
        EXPECT_EQ(io.purges, 1) << "purged before the error left";
        io.write_limit = SIZE_MAX;
        // A clean reply with value 9; it is read intact only if the purge left nothing of the
        // failed exchange behind.
        replies.assign({hex("FA 10 09 00 F7 09 01 FB")});
        io.written.clear();
        uint8_t value = 0;
        kx4.read_memory(0, {&value, 1});
        EXPECT_EQ(value, 0x09);
        EXPECT_EQ(packets_of(io.written).size(), 1u) << "the send buffer held only the new request";
    }
}

TEST_F(Kx4, a_late_reply_never_answers_the_next_request) {
    // The module's reply comes after the read gave up: during the purge's wait.
    struct LateIo : MemoryIo {
        // Bytes held in late are queued only after some read has come back empty, and then all at
        // once.
        size_t read(const UsbInterface& interface, uint8_t* buffer, size_t count) override {
            const size_t n = MemoryIo::read(interface, buffer, count);
            if (n == 0 && !late.empty()) queue(late), late.clear();
            return n;
        }
        Bytes late;
    };
    const Bytes stale = hex("FA 10 07 00 F7 07 01 FB"); // another register's value
    const auto read_one = [](Kx4Protocol& p) {
        uint8_t b = 0;
        p.read_memory(0, {&b, 1});
    };
    struct Case {
        const char* what;
        std::vector<Bytes> first; // what the module sends at once, per request
        Bytes late;               // what follows after a read gave up
        std::function<void(Kx4Protocol&)> operation;
    } cases[] = {
        {"read_memory, no reply in time", {{}}, stale, read_one},
        {"read_memory, a reply cut short", {hex("FA 10 07")}, hex("00 F7 07 01 FB"), read_one},
        {"read_memory, a wrong checksum and the reply again", {hex("FA 10 07 00 F7 00 00 FB") + stale}, {}, read_one},
        {"read_memory, an error micropacket and a reply behind it",
         {hex("FA 10 F3 02 00 07 00 00 00 F7 0C 00 FB") + stale}, {}, read_one},
        {"write_memory, no acknowledgement in time", {{}}, stale,
         [](Kx4Protocol& p) {
             const uint8_t b = 1;
             p.write_memory(40, {&b, 1});
         }},
        {"identify, no information in time", {{}}, stale, [](Kx4Protocol& p) { p.identify(); }},
        {"identify, no text in time", {information_64, {}}, stale, [](Kx4Protocol& p) { p.identify(); }},
    };
    // In the wrong-checksum and error-micropacket cases the stale reply arrives together with the
    // failing one, so the purge must drop bytes already queued, not only those still to come.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LateIo late_io;
        // The operation's own answers, then di_reply for the read that follows; an empty answer
        // queues nothing.
        std::deque<Bytes> answers(c.first.begin(), c.first.end());
        answers.push_back(di_reply);
        late_io.on_write = [&](const Bytes& request) {
            if (!answers.empty()) late_io.queue(answering(answers.front(), request)), answers.pop_front();
        };
        late_io.late = c.late;
        // A protocol of its own per case, so its numbers start at 0x10 and the purge count is that
        // of late_io alone.
        Kx4Protocol kx4(&late_io, UsbInterface{});
        EXPECT_EQ(error_code_of([&] { c.operation(kx4); }), 901);
        EXPECT_EQ(late_io.purges, 1);
        ASSERT_EQ(answers.size(), 1u) << "every request of the operation was sent";
        uint8_t di = 0;
        kx4.read_memory(0, {&di, 1});
        EXPECT_EQ(di, 0x05) << "the next request read its own reply";
    }
}

// Replies to earlier requests that came after their wait gave up (and after
// its purge) stand before the request's own: they are discarded, logged, and
// the wait goes on for the reply under the request's number.
TEST_F(Kx4, replies_under_earlier_packet_numbers_are_discarded_and_the_wait_goes_on) {
    for (unsigned late = 1; late <= 3; ++late) {
        SCOPED_TRACE(testing::Message() << late << " requests late");
        Kx4Protocol& kx4 = protocol();
        advance(kx4, 3); // the next request is number 3
        const std::string newest = "KX4 930X7: a late reply of packet 2 discarded, waiting for packet 3";
        // Log counts are taken before, since the log keeps lines from earlier iterations and
        // tests.
        const size_t discards_before = main_log_lines_with("a late reply of packet");
        const size_t newest_before = main_log_lines_with(newest);
        io.on_write = [&](const Bytes& request) {
            // For request 0x13 and late = 3 the module first sends replies under 0x10, 0x11 and
            // 0x12 carrying 0x73, 0x72 and 0x71, oldest first; the last one, packet 2, is what the
            // newest log line names.
            for (unsigned k = late; k > 0; --k) {
                const uint8_t number = static_cast<uint8_t>(0x10 | (request[1] - k));
                io.queue(reply(Bytes{number} + nibbles({static_cast<uint8_t>(0x70 + k)})));
            }
            io.queue(reply(Bytes{request[1]} + nibbles({0x05})));
        };
        io.purges = 0;
        uint8_t di = 0;
        kx4.read_memory(0, {&di, 1});
        EXPECT_EQ(di, 0x05);
        // Discarded replies are not failures: no purge, and every queued byte was consumed.
        EXPECT_EQ(io.purges, 0);
        EXPECT_TRUE(io.incoming.empty());
        EXPECT_EQ(main_log_lines_with("a late reply of packet"), discards_before + late);
        EXPECT_EQ(main_log_lines_with(newest), newest_before + 1);
    }

    // Only stale replies: the wait ends as one without any reply.
    Kx4Protocol& kx4 = protocol();
    // 0x1F is the number before 0x10 once numbers wrap, so a fresh protocol discards this reply as
    // stale and, finding nothing else, fails with no data and one purge; its checksum 1F + 05 =
    // 0x24 is sent as 04 02.
    io.on_write = [&](const Bytes&) { io.queue(hex("FA 1F 05 00 F7 04 02 FB")); };
    uint8_t di = 0;
    EXPECT_EQ(error_text_of([&] { kx4.read_memory(0, {&di, 1}); }), "recv_packet no data");
    EXPECT_EQ(io.purges, 1);
}

TEST_F(Kx4, a_failure_of_the_d2xx_library_passes_through_after_the_purge) {
    struct FailingIo : MemoryIo {
        // Every read throws the library's own error; the protocol passes code 902 and its text on
        // unchanged, still purging once.
        size_t read(const UsbInterface&, uint8_t*, size_t) override { throw Error(902, "FT_Read"); }
    } failing;
    Kx4Protocol kx4(&failing, UsbInterface{});
    uint8_t b = 0;
    try {
        kx4.read_memory(0, {&b, 1});
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.code(), 902);
        EXPECT_STREQ(e.what(), "FT_Read");
    }
    EXPECT_EQ(failing.purges, 1);
}

TEST_F(Kx4, a_reply_that_takes_too_long_times_out) {
    // A module that sends one byte every few milliseconds and never ends its reply.
    struct SlowIo : MemoryIo {
        // Always delivers one zero byte after 2 ms, so no end byte ever comes and only the receive
        // timeout can end the wait.
        size_t read(const UsbInterface&, uint8_t* buffer, size_t) override {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            buffer[0] = 0x00;
            return 1;
        }
    } slow;
    Kx4Protocol kx4(&slow, UsbInterface{});
    // With 30 ms the wait gives up after roughly fifteen such reads; the elapsed time must be at
    // least the timeout.
    kx4.set_receive_timeout(std::chrono::milliseconds(30));
    uint8_t b = 0;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(error_text_of([&] { kx4.read_memory(0, {&b, 1}); }), "recv_packet timeout");
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
    EXPECT_EQ(slow.purges, 1);
}

TEST_F(Kx4, a_request_longer_than_the_module_accepts_fails_while_it_is_assembled) {
    // Capacity of 64 bytes: the 65th push throws push_byte and leaves the 64 bytes as they were.
    Kx4Request request(64);
    for (int k = 0; k < 64; ++k) request.push_byte(0);
    EXPECT_EQ(error_text_of([&] { request.push_byte(0); }), "push_byte");
    EXPECT_EQ(request.bytes().size(), 64u);

    // A module that takes 11 bytes: a one-byte write fits exactly, a two-byte one does not.
    Kx4Protocol& kx4 = protocol();
    // Before identify there is no limit from the module.
    EXPECT_EQ(kx4.max_send(), kx4_unlimited_send);
    Bytes information = zeros(16);
    // A one-byte write packet is 11 bytes: F8, number, type, two address nibbles, two data
    // nibbles, F7, two checksum nibbles and F9; a two-byte write adds two and needs 13.
    information[kx4_max_send_offset] = 11;
    // identify uses the first two replies under 0x10 and 0x11; only one of the two
    // acknowledgements is consumed.
    replies.assign({reply(hex("10 E0") + nibbles(information)), text_reply, write_ack, write_ack});
    kx4.identify();
    EXPECT_EQ(kx4.max_send(), 11u);
    io.written.clear();
    io.purges = 0;
    // The oversized request fails while it is built, so nothing reaches io, yet the purge still
    // runs once.
    EXPECT_EQ(error_text_of([&] { kx4.write_memory(40, hex("01 02")); }), "push_byte");
    EXPECT_TRUE(io.written.empty()) << "nothing sent";
    EXPECT_EQ(io.purges, 1);
    kx4.write_memory(40, hex("01"));
    // The refused write used no number: after identify's 0x10 and 0x11 this write goes out as
    // 0x12, with checksum 12 + 50 + 18 + 12 + 01 + 00 = 0x8D, sent as 0D 08.
    EXPECT_EQ(io.written, hex("F8 12 50 18 12 01 00 F7 0D 08 F9")) << "an empty buffer, the next number";
}

TEST_F(Kx4, identify_keeps_the_information_block_and_all_128_characters_of_the_text) {
    Kx4Protocol& kx4 = protocol();
    // Sixteen information bytes, kept as received.
    Bytes information = hex("22 93 01 00 40 00") + zeros(10);
    replies.assign({reply(hex("10 E0") + nibbles(information)), text_reply});
    const Kx4Identity identity = kx4.identify();
    EXPECT_EQ(Bytes(identity.information.begin(), identity.information.end()), information);
    EXPECT_EQ(identity.text, module_text);
    EXPECT_EQ(identity.text.size(), 128u);
    EXPECT_EQ(kx4.identity().text, module_text);
    // identify sends the information query under 0x10 and the text query under 0x11, neither with
    // operands.
    EXPECT_EQ(io.written, hex("F8 10 E0 F7 00 0F F9 F8 11 E1 F7 02 0F F9"));
}

TEST_F(Kx4, status_and_counters_read_their_registers) {
    Kx4Protocol& kx4 = protocol();
    replies.assign({hex("FA 10 03 00 F7 03 01 FB")});
    // read_status reads one byte at register 41: type 0x30, address 41 as 19 12.
    EXPECT_EQ(kx4.read_status(), 3);
    EXPECT_EQ(packets_of(io.written).back(), hex("F8 10 30 19 12 F7 0B 06 F9")) << "register 41";

    io.written.clear();
    const Bytes counter = hex("FA 10 08 07 06 05 04 03 02 01 F7 04 03 FB");
    // read_counters writes 1 to register 224, then reads four bytes at 224 and four at 228, one
    // reply each.
    replies.assign({write_ack, counter, reply(hex("10") + nibbles(hex("01 00 00 FF")))});
    const std::array<uint32_t, 2> counters = kx4.read_counters();
    // Only the low 24 bits of each counter are kept: 0x12345678 becomes 0x345678 and 0xFF000001
    // becomes 0x000001.
    EXPECT_EQ(counters[0], 0x345678u);
    EXPECT_EQ(counters[1], 0x000001u);
    const std::vector<Bytes> sent = packets_of(io.written);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(Bytes(sent[0].begin() + 2, sent[0].begin() + 7), hex("50 10 1E 01 00")) << "1 to register 224";
    EXPECT_EQ(Bytes(sent[1].begin() + 2, sent[1].begin() + 5), hex("33 10 1E")) << "4 bytes at 224";
    EXPECT_EQ(Bytes(sent[2].begin() + 2, sent[2].begin() + 5), hex("33 14 1E")) << "4 bytes at 228";
}

TEST_F(Kx4, transfers_outside_one_to_sixteen_bytes_are_refused_before_anything_is_sent) {
    Kx4Protocol& kx4 = protocol();
    // Only sizes 1 to 16 are accepted; 0 and 17 fail with 901 before any byte is written.
    Bytes seventeen(17), none;
    EXPECT_EQ(error_code_of([&] { kx4.read_memory(0, seventeen); }), 901);
    EXPECT_EQ(error_code_of([&] { kx4.read_memory(0, none); }), 901);
    EXPECT_EQ(error_code_of([&] { kx4.write_memory(0, seventeen); }), 901);
    EXPECT_EQ(error_code_of([&] { kx4.write_memory(0, none); }), 901);
    EXPECT_TRUE(io.written.empty());
    Bytes sixteen(16);
    replies.assign({reply(hex("10") + nibbles(Bytes(16, 0xA5)))});
    kx4.read_memory(0, sixteen);
    EXPECT_EQ(sixteen, Bytes(16, 0xA5));
    // 16 bytes give type 0x30 | 15 = 0x3F.
    EXPECT_EQ(io.written.at(2), 0x3F) << "the first number after refusals is still 0x10";
    EXPECT_EQ(io.written.at(1), 0x10);
}

TEST(Kx4Reply, bad_bytes_give_an_error_never_a_crash) {
    struct Case {
        const char* what;
        Bytes reply;
        uint8_t request_type;
        const char* text;
    } cases[] = {
        {"nothing", {}, kx4_read, "missing start response"},
        {"a start byte alone", hex("FA"), kx4_read, "missing stop response"},
        {"no end byte", hex("FA 10 05 00 F7 05 01"), kx4_read, "missing stop response"},
        {"a checksum marker at the end", hex("FA 10 F7 FB"), kx4_read, "get_nibble little data"},
        {"an information block cut short", hex("FA 10 E0 00 00 FB"), kx4_read, "get_nibble little data"},
        {"a text cut short", hex("FA 10 E1 00 00 FB"), kx4_read, "get_nibble little data"},
        {"an error micropacket alone", hex("FA 10 F3 FB"), kx4_read, "get_nibble little data"},
        {"data after an information request, cut short", hex("FA 10 00 00 FB"), kx4_information,
         "get_nibble little data"},
        {"data after a text request, cut short", hex("FA 10 00 00 FB"), kx4_text, "get_nibble little data"},
    };
    // Each malformed reply is parsed as the answer to the given request type and must raise an
    // error with a known text; after an information or text request, bytes without a block marker
    // are still read as that block.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(error_text_of([&] { kx4_parse_reply(c.reply, c.request_type); }), c.text);
    }
    // The smallest reply passes; it carries nothing.
    const Kx4ReplyContent content = kx4_parse_reply(hex("FA FB"), kx4_read);
    EXPECT_FALSE(content.information);
    EXPECT_FALSE(content.text);
}

TEST(Kx4Reply, the_error_micropacket_text_is_translated_with_the_module_values_as_arguments) {
    const std::span<const unsigned char> image = embedded_catalog("cs_cz.mo");
    ASSERT_FALSE(image.empty());
    Translations czech;
    // Loads the catalog from bytes built into the program and makes it current, so error texts
    // produced afterwards come out translated.
    czech.load_mo(image.data(), image.size());
    czech.make_current();
    EXPECT_EQ(error_text_of([] { kx4_parse_reply(hex("FA 10 F3 02 00 07 00 00 00 F7 0C 00 FB"), kx4_read); }),
              "p\u0159ijat chybov\u00FD mikropaket typ:2 index:7");
}

TEST(Kx4Block, the_block_checksum_is_the_sum_of_the_sample_bytes) {
    std::array<uint8_t, kx4_block_size> block{};
    // With every byte zero the sum and the checksum byte are both 0, so the check passes; setting
    // the checksum to 1 makes them differ.
    kx4_check_block_checksum(block);
    block[kx4_block_checksum_offset] = 0x01;
    try {
        kx4_check_block_checksum(block);
        ADD_FAILURE() << "passed";
    } catch (const Error& e) {
        // A block checksum mismatch carries 112, not the protocol's 901.
        EXPECT_EQ(e.code(), 112);
        EXPECT_STREQ(e.what(), "acquisition checksum mismatch");
    }
    // Sums wrap at 256; trailer bytes other than the checksum are not summed.
    for (size_t i = 0; i < kx4_block_data_size; ++i) block[i] = static_cast<uint8_t>(i);
    // Data bytes 0 to n-1 sum to n(n-1)/2, reduced modulo 256 by the cast; byte n, a trailer byte
    // other than the checksum, is then set to 0x55 and must not change the result.
    block[kx4_block_checksum_offset] = static_cast<uint8_t>(kx4_block_data_size * (kx4_block_data_size - 1) / 2);
    block[kx4_block_data_size] = 0x55;
    kx4_check_block_checksum(block);
}

TEST_F(Kx4, threads_never_interleave_exchanges) {
    // Each request is answered with its own register address.
    io.on_write = [this](const Bytes& request) {
        // The address is decoded from the request itself and answered inside that write, so each
        // reply names the register its request asked for.
        uint8_t address = 0;
        kx4_get_nibbles(request, 3, &address, 1, kx4_address_tag);
        io.queue(answering(reply(hex("10") + nibbles({address})), request));
    };
    Kx4Protocol& kx4 = protocol();
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    // Four threads of 300 reads each, every one on its own register; a value from another register
    // would mean one thread took a reply meant for another.
    for (uint8_t address : {3, 5, 7, 9})
        threads.emplace_back([&, address] {
            for (int k = 0; k < 300; ++k) {
                uint8_t value = 0;
                kx4.read_memory(address, {&value, 1});
                if (value != address) ++wrong;
            }
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace
