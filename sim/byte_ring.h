#pragma once
// A bounded ring of bytes: receive queues and byte logs.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim {

class ByteRing {
public:
    explicit ByteRing(size_t capacity = 0) : data_(capacity) {}

    size_t size() const { return size_; }
    size_t capacity() const { return data_.size(); }
    size_t space() const { return data_.size() - size_; }

    // Appends as many bytes as fit; returns how many.
    size_t push(const uint8_t* bytes, size_t count);
    // Appends all bytes, dropping the oldest ones that no longer fit.
    void push_overwriting(const uint8_t* bytes, size_t count);
    // Removes up to count of the oldest bytes into out; returns how many.
    size_t pop(uint8_t* out, size_t count);
    // Copies up to count of the oldest bytes, leaving them queued.
    size_t peek(uint8_t* out, size_t count) const;
    void clear() { head_ = size_ = 0; }

private:
    void copy_in(const uint8_t* bytes, size_t count);

    std::vector<uint8_t> data_;
    size_t head_ = 0; // the oldest byte
    size_t size_ = 0;
};

// A bounded ring of log entries that keeps the newest; the capacity is
// rounded up to a power of two so an append costs no division.
template <class Entry>
class LogRing {
public:
    explicit LogRing(size_t capacity) : entries_(round_up(capacity)), mask_(entries_.size() - 1) {}

    void push(const Entry& entry) {
        entries_[(head_ + size_) & mask_] = entry;
        if (size_ < entries_.size()) ++size_;
        else head_ = (head_ + 1) & mask_;
    }
    // Copies up to capacity of the oldest entries; returns how many.
    size_t copy_out(Entry* out, size_t capacity) const {
        const size_t count = capacity < size_ ? capacity : size_;
        for (size_t i = 0; i < count; ++i) out[i] = entries_[(head_ + i) & mask_];
        return count;
    }
    void clear() { head_ = size_ = 0; }

private:
    static size_t round_up(size_t capacity) {
        size_t size = 1;
        while (size < capacity) size <<= 1;
        return size;
    }

    std::vector<Entry> entries_;
    size_t mask_;
    size_t head_ = 0;
    size_t size_ = 0;
};

} // namespace sim
