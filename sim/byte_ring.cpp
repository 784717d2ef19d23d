/*
 * Queues bytes in a fixed vector where head_ indexes the oldest byte and the free end is (head_ +
 * size_) modulo the capacity. Every write goes through copy_in, which splits at most once at the
 * wrap. pop is peek followed by moving head_ forward.
 */
#include "byte_ring.h"

#include <algorithm>
#include <cstring>

namespace sim {

void ByteRing::copy_in(const uint8_t* bytes, size_t count) {
    const size_t tail = (head_ + size_) % data_.size();
    const size_t first = std::min(count, data_.size() - tail);
    std::memcpy(data_.data() + tail, bytes, first);
    std::memcpy(data_.data(), bytes + first, count - first);
    size_ += count;
}

size_t ByteRing::push(const uint8_t* bytes, size_t count) {
    count = std::min(count, space());
    if (count > 0) copy_in(bytes, count);
    return count;
}

void ByteRing::push_overwriting(const uint8_t* bytes, size_t count) {
    if (data_.empty()) return;
    // When count is at least the capacity, only its last capacity bytes are kept. With capacity 8
    // and 11 bytes, it skips 3 and refills the emptied ring from index 0.
    if (count >= data_.size()) {
        bytes += count - data_.size();
        count = data_.size();
        clear();
    } else if (count > space()) {
        const size_t drop = count - space();
        head_ = (head_ + drop) % data_.size();
        size_ -= drop;
    }
    copy_in(bytes, count);
}

size_t ByteRing::peek(uint8_t* out, size_t count) const {
    count = std::min(count, size_);
    if (count == 0) return 0;
    const size_t first = std::min(count, data_.size() - head_);
    std::memcpy(out, data_.data() + head_, first);
    std::memcpy(out + first, data_.data(), count - first);
    return count;
}

size_t ByteRing::pop(uint8_t* out, size_t count) {
    count = peek(out, count);
    if (count > 0) {
        head_ = (head_ + count) % data_.size();
        size_ -= count;
    }
    return count;
}

} // namespace sim
