// What a WENO-82 channel list makes of the module: sequence time, frequency
// limits, timer, configuration record and the frames of a record.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "core/channel_codes.h"
#include "devices/usb/weno82/weno82_sequence.h"
#include "../support/hex_bytes.h"

using channel_code::counter_code;
using channel_code::port_code;

namespace {

using List = std::vector<ChannelEntry>;

// Six per-range delays with the digital inputs off; the delays reappear as the last six bytes of
// each encoded record below.
const Weno82Sampling default_delays{{0, 0, 0, 0, 3, 8}, false};
// The counter entry's 0x1234 shows up little-endian as 34 12 in the encoded record.
const List a3_c256_di = {{3, 0}, {counter_code(0), 0x1234}, {port_code(0), 0}};

TEST(Weno82Timing, the_frequency_is_clamped_and_the_timer_never_undercuts_the_sequence) {
    const List eight_analog(8, ChannelEntry{0, 0});
    struct Case {
        const char* what;
        List list;
        bool di_parameter;
        double request;
        double written_back;
        uint16_t timer;
    } cases[] = {
        {"the maximum of [a3 r0, c256, DI512]", a3_c256_di, false, 1e6, 1e6 / 75, 150},
        {"below the minimum", a3_c256_di, false, 10, 30.5, 0xFFFF},
        {"period 0.001", a3_c256_di, false, 1000, 1000, 2000},
        {"8 analog inputs in range 0", eight_analog, false, 1e6, 5000, 400},
        {"[a0 r4] at its maximum: 2e6 / f is 55.99...", {{0, 4}}, false, 1e6, 1e6 / 28, 56},
        {"[a0 r0] with parameter 14", {{0, 0}}, true, 1e6, 20000, 100},
    };
    // By these expectations the timer is 2e6 / frequency: 1000 Hz gives 2000 and 1e6/75 gives 150.
    // At 30.5 Hz it would need about 65574, so it stops at 0xFFFF. The clamp floor is the 30.5
    // passed in.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Weno82Sampling sampling = default_delays;
        sampling.digital_inputs = c.di_parameter;
        const int sequence = weno82_sequence_us(c.list, sampling);
        const double frequency = weno82_clamp_frequency(c.request, sequence, 30.5);
        EXPECT_DOUBLE_EQ(frequency, c.written_back);
        EXPECT_EQ(weno82_timer(frequency, sequence), c.timer);
    }
    // Delays of 0 and a port in the list: no further 25 us for parameter 14.
    EXPECT_EQ(weno82_sequence_us(a3_c256_di, Weno82Sampling{{}, true}), 75);
    // An entry's second field picks a delay: range 5 adds delays[5] = 6 and range 3 adds delays[3]
    // = 4 to 25 us per entry. Likewise [a0 r4] is 25 + 3 = 28 us, hence its maximum of 1e6/28.
    EXPECT_EQ(weno82_sequence_us(List{{1, 5}, {2, 3}}, Weno82Sampling{{1, 2, 3, 4, 5, 6}, false}), 50 + 6 + 4);
}

TEST(Weno82Record, holds_the_list_in_the_module_layout) {
    Kx1Configuration record = weno82_configuration(a3_c256_di, default_delays, kx1_layout_8);
    // The timer is filled in separately; 1000 Hz gives 2000, encoded as D0 07.
    record.timer = weno82_timer(1000, weno82_sequence_us(a3_c256_di, default_delays));
    EXPECT_EQ(kx1_encode(record, kx1_layout_8),
              hex("01 03 01 02 03 04 05 06 07 D0 07 01 34 12 00 00 00 01 00 00 00 00 03 08"));

    record = weno82_configuration(List{{15, 5}, {0, 0}}, default_delays, kx1_layout_16);
    record.timer = 2000;
    Bytes expected = hex("02 5F 00 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F D0 07");
    // Seven zero bytes sit between the timer and the delays in this layout.
    expected.resize(expected.size() + 7);
    for (uint8_t b : hex("00 00 00 00 03 08")) expected.push_back(b);
    EXPECT_EQ(kx1_encode(record, kx1_layout_16), expected);

    // Parameter 14 asks for the digital inputs in every record; an untimed record has timer 800.
    record = weno82_configuration(List{{0, 0}}, Weno82Sampling{{}, true}, kx1_layout_8);
    EXPECT_EQ(record.di_present, 1);
    EXPECT_EQ(record.timer, 800);
    // Decoding the encoded record must give back the channels and the digital-input flag.
    const Kx1Configuration back = kx1_decode(kx1_encode(record, kx1_layout_8).data(), kx1_layout_8);
    EXPECT_EQ(back.channels, record.channels);
    EXPECT_EQ(back.di_present, 1);
}

TEST(Weno82Frames, take_each_channels_word_in_list_order) {
    // Two records of [a3, c256, DI512] as slots: analog word 0, counter 0, the DI word.
    std::vector<uint16_t> slots(2 * kx1_layout_8.slot_words, 0xEEEE);
    // Record one's analog, counter and DI words are at 0, 8 and 10, and record two's at 11, 19 and
    // 21. Word 1 of each record keeps its 0xEEEE filler.
    slots[0] = 0x3005, slots[8] = 0x1234, slots[10] = 0x0002;
    slots[11] = 0x3006, slots[19] = 0x1235, slots[21] = 0xFF03;
    const List list = {{port_code(0), 0}, {3, 0}, {counter_code(0), 9}, {5, 1}};
    const auto sources = weno82_frame_sources(list, kx1_layout_8);
    std::vector<zk_u32> frames(8);
    weno82_map_frames(slots.data(), 2, kx1_layout_8.slot_words, sources, frames.data());
    // The port takes only the low byte of the DI word, so 0xFF03 gives 0x03, and the {5, 1} entry
    // reads the unwritten word 1.
    EXPECT_EQ(frames, (std::vector<zk_u32>{0x02, 0x3005, 0x1234, 0xEEEE, 0x03, 0x3006, 0x1235, 0xEEEE}))
        << "the port takes the first DI byte; the second analog entry word 1";

    // A single record: eight analog words, two counters, one DI byte.
    Bytes single(21);
    // Words are little-endian byte pairs, so bytes 2 and 3 form word 1 and bytes 18 and 19 form
    // word 9; the single DI byte 20 becomes word 10 alone.
    single[2] = 0x22, single[3] = 0x11, single[18] = 0x44, single[19] = 0x33, single[20] = 0x01;
    const auto slot = weno82_single_record_slot(single.data(), kx1_layout_8);
    EXPECT_EQ(slot[1], 0x1122);
    EXPECT_EQ(slot[9], 0x3344);
    EXPECT_EQ(slot[10], 0x0001);
}

} // namespace
