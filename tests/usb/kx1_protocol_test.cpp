// The KX1 protocol against bytes in memory: requests as they go on the wire,
// replies as they come back, the continuous records, and the exchanges that fail.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "devices/usb/weno82/kx1_protocol.h"
#include "support/error_code.h"
#include "support/memory_io.h"
#include "../support/hex_bytes.h"

namespace {

// Splits each byte into its low nibble and then its high nibble, the form record uploads and most
// reply payloads take on the wire; 0x34 becomes 04 03, as in record_8_wire.
Bytes nibbles(const Bytes& data) {
    Bytes out;
    for (uint8_t b : data) out.push_back(b & 0x0F), out.push_back(b >> 4);
    return out;
}

// [analog 3 r0, counter 256 setting 0x1234, DI 512], mode 2, 1000 Hz, default delays.
const Bytes record_8 = hex("01 03 01 02 03 04 05 06 07 D0 07 01 34 12 00 00 00 01 00 00 00 00 03 08");
// The 0x85 upload of record_8: five header bytes, then the 24 record bytes as nibble pairs, 5 + 48
// = 53 bytes; D0 07 appears as 00 0D 07 00.
const Bytes record_8_wire = hex(
    "85 00 03 00 00 01 00 03 00 01 00 02 00 03 00 04 00 05 00 06 00 07 00 00 0D 07 00 01 00 04 03 02 01 "
    "00 00 00 00 00 00 01 00 00 00 00 00 00 00 00 00 03 00 08 00");
// [analog 15 r5, analog 0 r0], 1000 Hz.
const Bytes record_16 = hex("02 5F 00 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F D0 07") + zeros(7) +
                        hex("00 00 00 00 03 08");

// Copies bytes into the configuration from its first element on; whatever they do not reach stays
// zero from the value-initialisation.
Kx1Config8 config_8(const Bytes& bytes) {
    Kx1Config8 config{};
    std::copy(bytes.begin(), bytes.end(), config.begin());
    return config;
}

// Builds each word little-endian from a byte pair, so the first two record_16 bytes 02 5F give
// 0x5F02; bytes must hold two bytes for every word.
Kx1Config16Words words_16(const Bytes& bytes) {
    Kx1Config16Words words{};
    for (size_t i = 0; i < words.size(); ++i) words[i] = static_cast<uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    return words;
}

class Kx1 : public ::testing::Test {
protected:
    // Each call destroys the previous protocol and makes a new one over the same io, so a
    // reference from an earlier call must not be used again, while written bytes, queued input and
    // on_write carry over. eight selects the variant with the 24-byte record; false is used with
    // the 16-word record.
    Kx1Protocol& protocol(bool eight = true) {
        protocol_ = std::make_unique<Kx1Protocol>(&io, UsbInterface{0, 0xB3C0, 0x9140, "W1"}, eight);
        return *protocol_;
    }
    // Answers every request whose command is command with reply.
    void answer(uint8_t command, const Bytes& reply) {
        // Answers accumulate: the handler is reinstalled each time and runs over the whole list on
        // every write, so a command answered twice queues both replies, in order, and tests that
        // change a reply clear answers first. Replies are queued inside the write, so they are
        // already waiting when the protocol reads.
        answers.push_back({command, reply});
        io.on_write = [this](const Bytes& bytes) {
            for (const auto& [c, r] : answers)
                if (!bytes.empty() && bytes[0] == c) io.queue(r);
        };
    }

    MemoryIo io;
    std::vector<std::pair<uint8_t, Bytes>> answers;
    std::unique_ptr<Kx1Protocol> protocol_;
};

TEST_F(Kx1, requests_go_on_the_wire_as_command_length_nibbles_and_payload) {
    struct Case {
        const char* what;
        std::function<void(Kx1Protocol&)> send;
        // In the write cases the header is the command, a length equal to the payload byte count,
        // then three zero bytes: write_92(0, 1) gives length 04 and payload 00 00 01 00, and
        // write_4 keeps three bits of its argument, so 0xFFFFFFFF sends 07 00.
        Bytes wire;
    } cases[] = {
        {"stop", [](Kx1Protocol& p) { p.stop(); }, hex("80 00 00 00 00")},
        {"write_92(0, 1)", [](Kx1Protocol& p) { p.write_92(0, 1); }, hex("92 04 00 00 00 00 00 01 00")},
        {"write_93(1, 0x1234)", [](Kx1Protocol& p) { p.write_93(1, 0x1234); },
         hex("93 06 00 00 00 01 00 04 03 02 01")},
        {"write_4(0)", [](Kx1Protocol& p) { p.write_4(0); }, hex("83 08 00 00 00") + zeros(8)},
        {"write_4 keeps the low three bits", [](Kx1Protocol& p) { p.write_4(0xFFFFFFFF); },
         hex("83 08 00 00 00 07 00") + zeros(6)},
        {"the data byte 0xA5", [](Kx1Protocol& p) { p.write_92(0xA5, 0); }, hex("92 04 00 00 00 05 0A 00 00")},
        {"write_config_8", [](Kx1Protocol& p) { p.write_config_8(config_8(record_8)); }, record_8_wire},
        {"write_config_16", [](Kx1Protocol& p) { p.write_config_16(words_16(record_16)); },
         hex("85 00 04 00 00") + nibbles(record_16)},
    };
    // Each request goes through a fresh protocol with written cleared, so every case is compared
    // on its own.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        io.written.clear();
        c.send(protocol());
        EXPECT_EQ(io.written, c.wire);
    }
    EXPECT_EQ(record_8_wire.size(), 53u);
}

TEST_F(Kx1, replies_are_read_whole_and_unpacked) {
    // The identity reply carries its sixteen characters as plain bytes after the header, not as
    // nibble pairs like the 0x84 and 0x90 payloads.
    answer(0x81, hex("81 00 01 00 00") + Bytes{'W', 'E', 'N', 'O', '-', '8', '2', '5', '7', 'A', ' ', ' ', 'V', '1', '.', '0'});
    answer(0x84, hex("84 00 03 00 00") + nibbles(record_8));
    // The 0x90 payload is a 21-byte record as nibble pairs; indices 0, 16 and 20 check its first
    // byte, the 34 of 34 12, and its last byte.
    answer(0x90, hex("90 0A 02 00 00") + nibbles(hex("05 30 01 00 02 00 03 00 04 00 05 00 06 00 07 00 34 12 00 00 03")));
    Kx1Protocol& kx1 = protocol();
    const Kx1Identity identity = kx1.read_identity();
    EXPECT_EQ(std::string(identity.begin(), identity.end()), "WENO-8257A  V1.0");
    const Kx1Config8 config = kx1.read_config_8();
    EXPECT_EQ(Bytes(config.begin(), config.end()), record_8);
    const Kx1Record8 record = kx1.read_record_8();
    EXPECT_EQ(record[0], 0x05);
    EXPECT_EQ(record[16], 0x34);
    EXPECT_EQ(record[20], 0x03);
    // Each of the three reads sends its command and four zero bytes, with no payload.
    EXPECT_EQ(io.written, hex("81 00 00 00 00 84 00 00 00 00 90 00 00 00 00"));

    // No 0x82 answer is registered, so each status reply is queued by hand before read_4, which
    // returns the first payload byte as it stands, not as a nibble pair.
    for (uint8_t status : {0x04, 0x02}) {
        io.queue(hex("82 08 00 00 00") + Bytes{status} + zeros(7));
        EXPECT_EQ(kx1.read_4(), status);
    }
}

TEST_F(Kx1, a_failed_exchange_names_its_cause_and_leaves_the_next_one_in_step) {
    struct Case {
        const char* what;
        Bytes reply;
        size_t write_limit;
        const char* text;
    } cases[] = {
        {"no reply", {}, SIZE_MAX, "simple_request can't read"},
        {"a reply cut after three bytes", hex("82 08 00"), SIZE_MAX, "simple_request can't read"},
        {"a reply of another command", hex("83 08 00 00 00") + zeros(8), SIZE_MAX,
         "simple_request wrong reply command"},
        {"a short write", hex("82 08 00 00 00") + zeros(8), 3, "simple_request can't write"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh protocol per case, with purges reset below, so the purge count belongs to this
        // exchange alone.
        Kx1Protocol& kx1 = protocol();
        // A limit of 3 makes the five-byte 0x82 request a short write; every other case leaves
        // writes unlimited.
        io.write_limit = c.write_limit;
        io.purges = 0;
        // Nothing for the no-reply case; the wrong-command reply is complete but answers 0x83, and
        // its bytes must go with the purge.
        io.queue(c.reply);
        try {
            kx1.read_4();
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_EQ(e.code(), 900);
            EXPECT_STREQ(e.what(), c.text);
        }
        EXPECT_EQ(io.purges, 1) << "drained before the error left";
        io.write_limit = SIZE_MAX;
        // The follow-up read succeeds only if the purge removed every byte the failed case left,
        // such as the rest of a cut or foreign reply.
        io.queue(hex("82 08 00 00 00 02") + zeros(7));
        EXPECT_EQ(kx1.read_4(), 2u);
    }
    // With four bytes per write both the nine-byte write_92 request and the thirteen-byte write_4
    // request fail with code 900; write_4 reports write_packet rather than a simple_request text.
    io.write_limit = 4;
    EXPECT_EQ(error_code_of([&] { protocol().write_92(0, 1); }), 900);
    try {
        protocol().write_4(0);
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "write_packet");
    }
}

TEST_F(Kx1, start_reads_the_record_back_and_starts_only_a_stream_it_can_read) {
    Kx1Protocol& kx1 = protocol();
    // The upload is what start compares the 0x84 read-back against.
    kx1.write_config_8(config_8(record_8));
    answer(0x84, hex("84 00 03 00 00") + nibbles(record_8));
    io.written.clear();
    // start reads the configuration back with 0x84 and only then sends 0x91; no reply is
    // registered for 0x91.
    kx1.start();
    EXPECT_EQ(io.written, hex("84 00 00 00 00 91 00 00 00 00"));

    // A stream record (R = 6) lands in its slot: analog word 0, counter word 0, the DI word.
    io.queue(hex("05 30 34 12 02 00"));
    // With one analog channel, the counter and the digital inputs uploaded, the queued record is
    // three little-endian words 0x3005, 0x1234 and 0x0002; slots pre-filled with 0xEEEE show that
    // they land in slots 0, 8 and 10 of the 11-word layout.
    std::vector<uint16_t> slots(kx1_layout_8.slot_words, 0xEEEE);
    ASSERT_EQ(kx1.read_continuous_8(1000, slots.data()).records, 1u);
    EXPECT_EQ(slots, (std::vector<uint16_t>{0x3005, 0xEEEE, 0xEEEE, 0xEEEE, 0xEEEE, 0xEEEE, 0xEEEE, 0xEEEE, 0x1234,
                                            0xEEEE, 0x0002}))
        << "fields a record lacks stay as they were";

    // Each case changes one byte of the read-back only, byte 0, 11, 14 or 17, while the upload
    // stays as it was; any mismatch must stop start before 0x91.
    struct Case {
        const char* what;
        size_t byte;
        uint8_t value;
    } altered[] = {
        {"one more channel than uploaded", 0, 2},
        {"more channels than positions", 0, 9},
        {"a counter flag of 2", 11, 2},
        {"a digital-inputs flag of 2", 17, 2},
        {"a counter the upload lacks", 14, 1},
        {"no digital inputs although uploaded", 17, 0},
    };
    for (const Case& c : altered) {
        SCOPED_TRACE(c.what);
        Bytes back = record_8;
        back[c.byte] = c.value;
        // Only the altered read-back answers 0x84 now; without clearing, the original reply would
        // be queued as well.
        answers.clear();
        answer(0x84, hex("84 00 03 00 00") + nibbles(back));
        io.written.clear();
        try {
            kx1.start();
            ADD_FAILURE() << "started";
        } catch (const Error& e) {
            EXPECT_EQ(e.code(), 900);
            EXPECT_STREQ(e.what(), "invalid_cfg_data");
        }
        EXPECT_EQ(io.written, hex("84 00 00 00 00")) << "no 0x91";
    }

    // An empty record streams nothing; a protocol that uploaded nothing starts nothing.
    Bytes empty = record_8;
    // Zeroing the channel count and both flags leaves a record with no fields; start refuses it
    // with 900 although upload and read-back agree.
    empty[0] = empty[11] = empty[17] = 0;
    kx1.write_config_8(config_8(empty));
    answers.clear();
    answer(0x84, hex("84 00 03 00 00") + nibbles(empty));
    EXPECT_EQ(error_code_of([&] { kx1.start(); }), 900);
    // The fresh protocol has uploaded nothing, so even a matching read-back fails; kx1 now refers
    // to the destroyed protocol and is not used again.
    Kx1Protocol& fresh = protocol();
    answers.clear();
    answer(0x84, hex("84 00 03 00 00") + nibbles(record_8));
    EXPECT_EQ(error_code_of([&] { fresh.start(); }), 900);
}

TEST_F(Kx1, a_sixteen_input_stream_uses_the_32_byte_record) {
    // false selects the 16-input variant, whose upload is the 32-byte record as sixteen words.
    Kx1Protocol& kx1 = protocol(false);
    kx1.write_config_16(words_16(record_16));
    answer(0x84, hex("84 00 04 00 00") + nibbles(record_16));
    kx1.start();
    // record_16 uploads two analog channels, so each stream record here is two words, four bytes,
    // and eight bytes make two records.
    io.queue(hex("01 F0 02 00 03 F0 04 00"));
    std::vector<uint16_t> slots(2 * kx1_layout_16.slot_words);
    ASSERT_EQ(kx1.read_continuous_16(1000, slots.data()).records, 2u);
    EXPECT_EQ(slots[0], 0xF001);
    EXPECT_EQ(slots[1], 0x0002);
    // The second record starts a new block of slot_words words.
    EXPECT_EQ(slots[kx1_layout_16.slot_words], 0xF003);
}

TEST_F(Kx1, continuous_reads_take_whole_records_only) {
    // 8 analog channels, counter 0 and digital inputs: 20-byte records.
    Bytes record = record_8;
    // Eight analog channels plus the counter word and the digital-inputs word make ten words, 20
    // bytes per record.
    record[0] = 8;
    Kx1Protocol& kx1 = protocol();
    kx1.write_config_8(config_8(record));
    answer(0x84, hex("84 00 03 00 00") + nibbles(record));
    kx1.start();
    // Room for 1000 records, as many as the largest wanted count.
    std::vector<uint16_t> slots(1000 * kx1_layout_8.slot_words);

    struct Case {
        const char* what;
        size_t queued, wanted, records, left;
    } cases[] = {
        {"45 bytes give 2 records and leave 5", 45, 1000, 2, 5},
        {"1000 wanted, 3 waiting", 60, 1000, 3, 0},
        {"fewer wanted than waiting", 60, 1, 1, 40},
        {"less than one record", 19, 1000, 0, 19},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Input is replaced and reads reset per case, so the bytes left and the read count belong
        // to this case only.
        io.incoming.clear();
        io.queue(Bytes(c.queued, 0x11));
        io.reads = 0;
        const Kx1StreamRead read = kx1.read_continuous_8(c.wanted, slots.data());
        EXPECT_EQ(read.records, c.records);
        EXPECT_FALSE(read.gap);
        EXPECT_EQ(io.incoming.size(), c.left);
        // 45 bytes give two records (40 bytes) and leave 5; 60 bytes with one wanted take 20 and
        // leave 40. A call that takes records reads once, and with fewer than 20 bytes waiting it
        // reads nothing and leaves them for later.
        EXPECT_EQ(io.reads, c.records ? 1 : 0);
    }

}

// A stream of 20-byte records (8 analog channels, counter 0, digital inputs)
// read from an interface whose queue status or reads can fail.
class Kx1Stream : public Kx1 {
protected:
    // The record size of the configuration started() uploads.
    static constexpr size_t record_size = 20;

    // Counts calls from 1: read fails on call failing_read and bytes_available on call
    // failing_look, so 0 disables either; promised replaces the real count when nonzero.
    struct FlakyIo : MemoryIo {
        size_t read(const UsbInterface& interface, uint8_t* buffer, size_t count) override {
            // reads counts the calls made so far, so reads + 1 is this call's number; setting
            // failing_read to reads + 1 makes the next read throw.
            if (reads + 1 == failing_read) throw Error(902, "FT_Read");
            return MemoryIo::read(interface, buffer, count);
        }
        uint32_t bytes_available(const UsbInterface& interface) override {
            if (++looks == failing_look) throw Error(902, "FT_GetQueueStatus");
            return promised ? promised : MemoryIo::bytes_available(interface);
        }
        int failing_read = 0, looks = 0, failing_look = 0;
        uint32_t promised = 0; // what the queue status claims, when not 0
    };

    // Rebuilds everything a case needs: clears input and faults, uploads eight channels, answers
    // the 0x84 read-back with that record and starts; reads and looks are reset last so fault
    // numbers count stream calls, not those made by start.
    Kx1Protocol& started() {
        flaky.incoming.clear();
        flaky.failing_read = flaky.failing_look = 0;
        flaky.promised = 0;
        Bytes record = record_8;
        record[0] = 8;
        kx1_ = std::make_unique<Kx1Protocol>(&flaky, UsbInterface{}, true);
        kx1_->write_config_8(config_8(record));
        // Only 0x84 is answered, with the same record that was uploaded, so start's comparison
        // passes.
        flaky.on_write = [this, record](const Bytes& bytes) {
            if (bytes[0] == 0x84) flaky.queue(hex("84 00 03 00 00") + nibbles(record));
        };
        kx1_->start();
        flaky.reads = flaky.looks = 0;
        return *kx1_;
    }
    // Records numbered from first, each filled with its number.
    static Bytes records(size_t count, uint8_t first = 0) {
        Bytes bytes;
        // Record r is filled with first + r, so its first word holds that value twice: record 11
        // gives 0x0B0B, record 29 gives 0x1D1D.
        for (size_t r = 0; r < count; ++r) bytes.insert(bytes.end(), record_size, static_cast<uint8_t>(first + r));
        return bytes;
    }

    FlakyIo flaky;
    std::unique_ptr<Kx1Protocol> kx1_;
    // Enough slots for 4000 records, the largest count any case asks for.
    std::vector<uint16_t> slots = std::vector<uint16_t>(4000 * kx1_layout_8.slot_words);
};

TEST_F(Kx1Stream, a_queue_left_without_room_for_a_record_means_records_may_be_lost) {
    // The queue holds 64 KiB: 65516 bytes queued leave room for one more record.
    struct Case {
        const char* what;
        size_t queued, wanted, records;
        // Expected when the queue had less than 20 bytes free: 65536 - 20 = 65516 is the most that
        // may wait without a gap. 65520 bytes hold exactly 3276 records but leave 16 bytes of
        // room, so taking them all still reports a gap, while 65500 bytes (3275 records) leave 36
        // and do not.
        bool gap;
    } cases[] = {
        {"busy, with room for one more record", 65516, 1000, 1000, false},
        {"a byte short of room for one", 65517, 1000, 1000, true},
        {"full", 65536, 1000, 1000, true},
        {"full, one record taken", 65536, 1, 1, true},
        {"full, all of it taken", 65520, 4000, 3276, true},
        {"room for one, all of it taken", 65500, 4000, 3275, false},
        {"nearly empty", 40, 1000, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Kx1Protocol& kx1 = started();
        // Assigned rather than queued, so the queue holds exactly the given number of bytes.
        flaky.incoming.assign(c.queued, 0x11);
        const Kx1StreamRead read = kx1.read_continuous_8(c.wanted, slots.data());
        EXPECT_EQ(read.records, c.records);
        EXPECT_EQ(read.gap, c.gap);
        EXPECT_EQ(flaky.incoming.size(), c.queued - c.records * record_size) << "nothing more is read";
    }
}

TEST_F(Kx1Stream, a_short_or_failed_read_keeps_the_whole_records_before_it_and_marks_a_gap) {
    struct Case {
        const char* what;
        std::function<void(FlakyIo&)> fault;
        size_t records;
        uint16_t last; // the last record's first word
    } cases[] = {
        // 30 records queued: the first transfer takes 256 bytes, 12 whole records.
        {"the second transfer fails", [](FlakyIo& io) { io.failing_read = 2; }, 12, 0x0B0B},
        {"the first transfer fails", [](FlakyIo& io) { io.failing_read = 1; }, 0, 0},
        {"fewer bytes than the queue promised", [](FlakyIo& io) { io.promised = 40 * record_size; }, 30, 0x1D1D},
        {"the look after the read fails", [](FlakyIo& io) { io.failing_look = 2; }, 30, 0x1D1D},
        {"the look before it fails", [](FlakyIo& io) { io.failing_look = 1; }, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Kx1Protocol& kx1 = started();
        // Thirty records, 600 bytes, each filled with its own number.
        flaky.queue(records(30));
        // The fault is set after queuing: promised claims 800 bytes while 600 are there; look 1 is
        // the one before any read, look 2 the one after it.
        c.fault(flaky);
        const Kx1StreamRead read = kx1.read_continuous_8(1000, slots.data());
        EXPECT_EQ(read.records, c.records);
        // Every fault marks a gap, even those that lose no whole record.
        EXPECT_TRUE(read.gap);
        // With no records no slot was written, so there is no last word to check.
        if (c.records > 0) {
            EXPECT_EQ(slots[(c.records - 1) * kx1_layout_8.slot_words], c.last);
        }
    }
}

TEST_F(Kx1Stream, a_record_awaited_is_judged_like_any_other_read) {
    Kx1Protocol& kx1 = started();
    flaky.queue(records(10));
    // One record taken from a queue far from full: no gap.
    Kx1StreamRead read = kx1.await_continuous(slots.data());
    EXPECT_EQ(read.records, 1u);
    EXPECT_FALSE(read.gap);

    flaky.incoming.clear();
    // 3276 records fill the queue to 65520 bytes, leaving less than a record of room, so the
    // single record taken carries a gap.
    flaky.queue(records(3276));
    read = kx1.await_continuous(slots.data());
    EXPECT_EQ(read.records, 1u);
    EXPECT_TRUE(read.gap) << "the queue it came from was full";

    // A module that sends nothing more lost nothing in the queue: a time-out.
    flaky.incoming.assign(record_size - 1, 0);
    // 19 bytes never complete a record; the wait ends with a 900 error rather than with a gap.
    try {
        kx1.await_continuous(slots.data());
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.code(), 900);
        EXPECT_STREQ(e.what(), "continuous data timeout");
    }
    // The next read throws 902; await_continuous returns no records and a gap instead of passing
    // the error on.
    flaky.failing_read = flaky.reads + 1;
    read = kx1.await_continuous(slots.data());
    EXPECT_EQ(read.records, 0u);
    EXPECT_TRUE(read.gap) << "a failed read";
}

TEST_F(Kx1, finishing_an_acquisition_reports_what_the_module_says) {
    struct Case {
        const char* what;
        // True when finish_acquisition is called while another error is already leaving; the cases
        // show that then neither a module overflow nor a silent module raises an error.
        bool in_flight;
        Bytes status; // empty: no reply
        int code;
        const char* text;
    } cases[] = {
        {"a clean end", false, hex("82 08 00 00 00") + zeros(8), 0, ""},
        {"a module overflow", false, hex("82 08 00 00 00 02") + zeros(7), 900, "buffer_overflow"},
        {"a silent module", false, {}, 900, "cmd_stop_timer"},
        {"an overflow behind another error", true, hex("82 08 00 00 00 02") + zeros(7), 0, ""},
        {"a silent module behind another error", true, {}, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Kx1Protocol& kx1 = protocol();
        answers.clear();
        // Drops the handler left by the previous case, so with an empty status nothing at all is
        // queued.
        io.on_write = nullptr;
        if (!c.status.empty()) answer(0x82, c.status);
        io.written.clear();
        try {
            kx1.finish_acquisition(c.in_flight);
            EXPECT_EQ(c.code, 0);
        } catch (const Error& e) {
            EXPECT_EQ(e.code(), c.code);
            EXPECT_STREQ(e.what(), c.text);
        }
        // Whatever the outcome, the stop request 0x80 goes first and the 0x82 status request
        // second.
        EXPECT_EQ(Bytes(io.written.begin(), io.written.begin() + 10), hex("80 00 00 00 00 82 00 00 00 00"));
    }
}

} // namespace
