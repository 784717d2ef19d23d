/*
 * Checks CyclicBuffer<T> against a std::deque that applies the same operations. Randomised runs
 * mix writes, reads, drops and occasional clears, then compare size, full and every element after
 * each step. A fixed case checks that an overfull write across the wrap point keeps the unread
 * data and stores only what fits.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <random>
#include <vector>

#include "core/cyclic_buffer.h"

namespace {

// Random writes, reads, drops and clears against a deque that does the same.
template <class T>
void follows_a_plain_queue(int capacity, unsigned seed) {
    SCOPED_TRACE(testing::Message() << "capacity " << capacity << " seed " << seed);
    CyclicBuffer<T> ring(capacity);
    std::deque<T> model;
    std::mt19937 random(seed);
    T next = 0;
    // Ranges from -1 to capacity+2, so negative and oversized counts are both exercised. The model
    // clamps them to 0 and to the space or elements available.
    std::uniform_int_distribution<int> amount(-1, capacity + 2);
    for (int step = 0; step < 2000; ++step) {
        const int n = amount(random);
        switch (random() % 10) {
        case 0: case 1: case 2: case 3: {
            std::vector<T> source(static_cast<size_t>(std::max(n, 0)));
            for (T& value : source) value = next++;
            // A write stores at most the free space: capacity 7 with 5 held and n=4 gives 2.
            const int fits = std::max(0, std::min(n, capacity - static_cast<int>(model.size())));
            ASSERT_EQ(ring.write(source.data(), n), fits);
            model.insert(model.end(), source.begin(), source.begin() + fits);
            break;
        }
        case 4: case 5: case 6: {
            // One extra slot is filled with the 0x5A sentinel, so a read that writes past what it
            // returns is caught.
            std::vector<T> destination(static_cast<size_t>(std::max(n, 0)) + 1, T(0x5A));
            const int taken = std::max(0, std::min(n, static_cast<int>(model.size())));
            ASSERT_EQ(ring.read(destination.data(), n), taken);
            for (int i = 0; i < taken; ++i) {
                ASSERT_EQ(destination[static_cast<size_t>(i)], model.front());
                model.pop_front();
            }
            ASSERT_EQ(destination[static_cast<size_t>(taken)], T(0x5A)); // nothing beyond
            break;
        }
        case 7: case 8: {
            const int dropped = std::max(0, std::min(n, static_cast<int>(model.size())));
            ASSERT_EQ(ring.drop(n), dropped);
            model.erase(model.begin(), model.begin() + dropped);
            break;
        }
        default:
            // A clear happens on 1 step in 40 on average: 1 in 10 reach default, then 1 in 4 of
            // those.
            if (random() % 4 == 0) {
                ring.clear();
                model.clear();
            }
        }
        ASSERT_EQ(ring.size(), static_cast<int>(model.size()));
        ASSERT_EQ(ring.full(), static_cast<int>(model.size()) == capacity);
        for (int k = 0; k < ring.size(); ++k) ASSERT_EQ(ring.at(k), model[static_cast<size_t>(k)]);
    }
}

TEST(CyclicBuffer, behaves_as_a_bounded_queue_across_wraps) {
    for (int capacity : {1, 7, 64}) {
        for (unsigned seed : {1u, 2u, 3u}) {
            follows_a_plain_queue<uint32_t>(capacity, seed);
            // With unsigned char, next++ wraps after 255, and the model wraps in the same way, so
            // values still match.
            follows_a_plain_queue<unsigned char>(capacity, seed);
        }
    }
}

TEST(CyclicBuffer, a_write_that_does_not_fit_keeps_the_unread_elements) {
    CyclicBuffer<uint32_t> ring(6);
    const uint32_t first[4] = {1, 2, 3, 4};
    const uint32_t second[10] = {5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
    ASSERT_EQ(ring.write(first, 4), 4);
    // After the drop only 4 is held and the start has moved to slot 3, so the next write runs past
    // the end of storage.
    ASSERT_EQ(ring.drop(3), 3); // the next write wraps
    EXPECT_EQ(ring.write(second, 10), 5);
    EXPECT_TRUE(ring.full());
    uint32_t out[6] = {};
    EXPECT_EQ(ring.read(out, 6), 6);
    // The unread 4 survives the overfull write; 5..9 fill the 5 free slots, and 10..14 are
    // rejected.
    EXPECT_EQ(std::vector<uint32_t>(out, out + 6), (std::vector<uint32_t>{4, 5, 6, 7, 8, 9}));
}

} // namespace
