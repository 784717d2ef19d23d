// The WENO-9 stream from memory: dividers and the rates they give back, read
// sizes and rings, block checks, and frames put back into list order.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <vector>

#include "core/error.h"
#include "devices/usb/weno9/weno9_stream.h"
#include "../support/hex_bytes.h"

namespace {

// Expected rates follow 800000 / (d + 1). A request of 300000 Hz would need 2.67, the whole part 2
// is kept, so d is 1 and 400000 Hz comes back. 1e6 stops at divider 0; 1000 Hz, 0 and NaN stop at
// 255, the slowest rate of 3125 Hz.
TEST(Weno9Timing, requests_give_the_dividers_of_the_table) {
    struct Row {
        double frequency;
        int divider;
        double written_back;
    };
    for (const Row& row : std::vector<Row>{{300000, 1, 400000},
                                           {250000, 2, 800000.0 / 3},
                                           {1e6, 0, 800000},
                                           {1000, 255, 3125},
                                           {8247.422680412372, 96, 8247.422680412372},
                                           {1 / 1.625e-5, 12, 800000.0 / 13},
                                           {800000, 0, 800000},
                                           {3125, 255, 3125},
                                           {0, 255, 3125},
                                           {std::numeric_limits<double>::quiet_NaN(), 255, 3125}}) {
        SCOPED_TRACE(row.frequency);
        EXPECT_EQ(weno9_divider_for(row.frequency), row.divider);
        EXPECT_DOUBLE_EQ(weno9_frequency_of(weno9_divider_for(row.frequency)), row.written_back);
    }
}

// A rate handed back, or its period, must select the divider that gave it.
TEST(Weno9Timing, every_divider_survives_its_rate_and_its_period) {
    // 1 / (1 / rate) and 1 / period may differ from the rate in the last bit, so the divider
    // choice has to absorb that rounding.
    for (int d = 0; d <= 255; ++d) {
        const double rate = weno9_frequency_of(static_cast<uint8_t>(d));
        EXPECT_EQ(weno9_divider_for(rate), d);
        EXPECT_EQ(weno9_divider_for(1 / (1 / rate)), d);
        EXPECT_EQ(weno9_divider_for(1 / ((d + 1) / 800000.0)), d) << "through the period";
    }
}

TEST(Weno9Timing, reads_hold_a_hundredth_of_a_second_and_rings_whole_frames) {
    struct Row {
        double frequency;
        size_t channels, blocks, ring;
    };
    for (const Row& row : std::vector<Row>{{100000, 2, 3, 1538},
                                           {50000, 3, 2, 1026},
                                           {3125, 3, 1, 513},
                                           {3125, 1, 1, 513},
                                           {800000, 3, 46, 23553},
                                           {800000, 4, 62, 31748}}) {
        // Reads are whole 1040-byte blocks, and each ring length is a whole number of frames: 1538
        // is 769 frames of 2 channels, 31748 is 7937 frames of 4.
        const Weno9ReadPlan plan = weno9_read_plan(row.frequency, row.channels);
        EXPECT_EQ(plan.blocks, row.blocks) << row.frequency << " Hz";
        EXPECT_EQ(plan.read_size, row.blocks * 1040);
        EXPECT_EQ(plan.ring_length, row.ring);
    }
}

TEST(Weno9Reading, reads_take_the_whole_blocks_queued_up_to_a_piece_or_wait_for_one) {
    struct Row {
        size_t queued, expected;
    };
    const size_t piece = 62 * 1040;
    // Less than a block queued still asks for one block, so the read waits for it. Otherwise only
    // whole blocks are taken, 3 * 1040 + 500 giving 3120, and never more than a piece.
    for (const Row& row : std::vector<Row>{{0, 1040},
                                           {1039, 1040},
                                           {1040, 1040},
                                           {3 * 1040 + 500, 3 * 1040},
                                           {piece, piece},
                                           {1024 * 1024, piece}})
        EXPECT_EQ(weno9_next_read(row.queued, piece), row.expected) << row.queued << " queued";
}

// The host's queue holds 1 MiB: 1008 whole blocks and 256 bytes.
TEST(Weno9Reading, a_queue_left_without_room_for_a_block_means_data_may_be_lost) {
    struct Row {
        size_t read, queued;
        bool full;
    };
    // 1 MiB is 1008 × 1040 + 256. 1040 read plus 1007 blocks queued leaves 256 bytes, less than a
    // block, so it is full; 1006 blocks leave 1296 and are not. 1048576 − 1040 leaves exactly one
    // block.
    for (const Row& row : std::vector<Row>{{1040, 0, false},
                                           {62 * 1040, 900 * 1040, false},
                                           {1040, 1006 * 1040, false},
                                           {1040, 1007 * 1040, true},
                                           {62 * 1040, 946 * 1040, true},
                                           {0, 1048576, true},
                                           {0, 1048576 - 1040, false}}) {
        SCOPED_TRACE(::testing::Message() << row.read << " read, " << row.queued << " queued");
        EXPECT_EQ(weno9_queue_was_full(row.read, row.queued), row.full);
    }
}

// The stream of a self-describing module for a list, inputs ascending: block
// k's samples, and a trailer with its number and checksum.
Bytes stream_blocks(const std::vector<std::pair<zk_u32, zk_u32>>& list, size_t blocks) {
    // Sorting by input streams the list {3,0},{0,2},{1,1} as inputs 0, 1, 3 in turn.
    std::vector<std::pair<zk_u32, zk_u32>> inputs = list;
    std::sort(inputs.begin(), inputs.end());
    Bytes bytes;
    size_t sample = 0;
    for (size_t k = 0; k < blocks; ++k) {
        uint8_t sum = 0;
        // sample runs on across blocks, and 512 is not a multiple of 3, so frames straddle block
        // boundaries.
        for (size_t s = 0; s < 512; ++s, ++sample) {
            const auto& [input, range] = inputs[sample % inputs.size()];
            // Each word holds the input in bits 14-15, the range in 12-13 and the frame number
            // modulo 4096 below; input 1 at range 1 in frame 0 gives 0x5000.
            const zk_u32 value = input << 14 | range << 12 | ((sample / inputs.size()) & 0xFFF);
            for (const uint8_t byte : {uint8_t(value), uint8_t(value >> 8)}) {
                bytes.push_back(byte);
                sum = uint8_t(sum + byte);
            }
        }
        // The trailer is 16 bytes: the block number little-endian, then at offset 4 the byte sum
        // of the 1024 sample bytes.
        const Bytes trailer = {uint8_t(k), uint8_t(k >> 8), 0, 0, sum, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        bytes.insert(bytes.end(), trailer.begin(), trailer.end());
    }
    return bytes;
}

std::vector<size_t> order_of(const std::vector<std::pair<zk_u32, zk_u32>>& list) {
    // For each input from 0 to 3, the list positions that use it; {3,0},{0,2},{1,1} gives 1, 2, 0.
    std::vector<size_t> positions;
    for (zk_u32 input = 0; input < 4; ++input)
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i].first == input) positions.push_back(i);
    return positions;
}

TEST(Weno9Decode, blocks_become_frames_in_list_order_across_block_boundaries) {
    const std::vector<std::pair<zk_u32, zk_u32>> list = {{3, 0}, {0, 2}, {1, 1}};
    const Bytes bytes = stream_blocks(list, 4);
    // Frame 0 is 0x2000, 0x5000, 0xC000 in stream order, then frame 1 begins with 0x2001.
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 8), hex("00 20 00 50 00 C0 01 20"));
    EXPECT_EQ(bytes[1022] | bytes[1023] << 8, 0x50AA);
    EXPECT_EQ(Bytes(bytes.begin() + 1024, bytes.begin() + 1040), hex("00 00 00 00 FB 00 00 00 00 00 00 00 00 00 00 00"));
    // Sample 512 is input 3 of frame 170, so block 1 opens with the last sample of a frame.
    EXPECT_EQ(bytes[1040] | bytes[1041] << 8, 0xC0AA) << "block 1 starts mid-frame";
    EXPECT_EQ(bytes[1040 + 1028], 0xC0);

    // A ring of 513 holds 171 frames of 3 samples.
    Weno9Ring ring(order_of(list), weno9_read_plan(3125, 3).ring_length);
    std::vector<zk_u32> frames;
    std::vector<int> pushes;
    const auto push = [&](const zk_u32* samples, int n) {
        pushes.push_back(n);
        frames.insert(frames.end(), samples, samples + n);
    };
    // Any split into whole blocks gives the same frames.
    ring.decode(std::span(bytes).first(1040), push);
    EXPECT_TRUE(pushes.empty()) << "512 samples do not fill a ring of 513";
    ring.decode(std::span(bytes).subspan(1040), push);
    // Four blocks are 2048 samples; three rings take 1539, and 509 stay in the ring.
    ASSERT_EQ(pushes, (std::vector<int>{513, 513, 513})) << "the rest waits for the next read";
    for (size_t f = 0; f < frames.size() / 3; ++f) {
        // List order puts input 3 first, then input 0 at range 2, then input 1 at range 1.
        ASSERT_EQ(frames[3 * f], 0xC000 | f);
        ASSERT_EQ(frames[3 * f + 1], 0x2000 | f);
        ASSERT_EQ(frames[3 * f + 2], 0x5000 | f);
    }
}

TEST(Weno9Decode, a_flush_hands_out_the_whole_frames_of_a_ring_and_keeps_a_frame_begun) {
    const std::vector<std::pair<zk_u32, zk_u32>> list = {{3, 0}, {0, 2}, {1, 1}};
    const Bytes bytes = stream_blocks(list, 2);
    Weno9Ring ring(order_of(list), weno9_read_plan(3125, 3).ring_length);
    std::vector<zk_u32> frames;
    const auto push = [&](const zk_u32* samples, int n) { frames.insert(frames.end(), samples, samples + n); };
    ring.decode(std::span(bytes).first(1040), push);
    // 512 samples hold 170 whole frames; the flush pushes those 510 samples and keeps the two of
    // frame 170.
    ring.flush(push);
    ASSERT_EQ(frames.size(), 510u) << "170 whole frames of 512 samples";
    ring.flush(push);
    EXPECT_EQ(frames.size(), 510u) << "nothing new";
    // Those two plus block 1's 512 samples fill one ring of 513, making 1023 in all with one
    // sample left over.
    ring.decode(std::span(bytes).subspan(1040), push);
    ASSERT_EQ(frames.size(), 1023u) << "the frame begun in block 0 fills the ring";
    ring.flush(push);
    ASSERT_EQ(frames.size(), 1023u) << "341 frames in all; the last sample waits";
    for (size_t f = 0; f < frames.size() / 3; ++f) {
        ASSERT_EQ(frames[3 * f], 0xC000 | f) << f;
        ASSERT_EQ(frames[3 * f + 1], 0x2000 | f);
        ASSERT_EQ(frames[3 * f + 2], 0x5000 | f);
    }
}

TEST(Weno9Decode, a_block_with_a_wrong_checksum_is_112_before_its_samples_count) {
    // An all-zero block has sum 0 and checksum byte 0, so it passes.
    Bytes block(1040, 0);
    const auto nothing = [](const zk_u32*, int) { FAIL() << "no push"; };
    // A ring of length 1 would push on the first sample, so the failing lambda shows the error
    // comes before any sample is taken.
    Weno9Ring ring({0}, 1);
    // Its 512 samples cannot fill a ring of 1024, so nothing is pushed.
    Weno9Ring(std::vector<size_t>{0}, 1024).decode(block, nothing);
    block[1028] = 0x01;
    try {
        ring.decode(block, nothing);
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.code(), 112);
    }
}

} // namespace
