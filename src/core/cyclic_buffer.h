#pragma once
// A fixed-capacity ring of samples or bytes. Writing never overwrites unread
// elements: what does not fit is dropped and the caller learns how much went in.
#include <algorithm>
#include <cstring>
#include <memory>
#include <type_traits>

template <class T>
class CyclicBuffer {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    explicit CyclicBuffer(int capacity)
        : capacity_(std::max(capacity, 0)), data_(std::make_unique<T[]>(static_cast<size_t>(capacity_))) {}

    CyclicBuffer(const CyclicBuffer&) = delete;
    CyclicBuffer& operator=(const CyclicBuffer&) = delete;

    int capacity() const { return capacity_; }
    int size() const { return count_; }
    bool full() const { return count_ == capacity_; }

    // Element k from the oldest (0 <= k < size()).
    const T& at(int k) const { return data_[index_of(k)]; }

    // Appends up to n elements; returns how many fitted.
    int write(const T* source, int n) {
        n = std::min(n, capacity_ - count_);
        if (n <= 0) return 0;
        const int tail = index_of(count_);
        const int first = std::min(n, capacity_ - tail);
        std::memcpy(&data_[tail], source, sizeof(T) * first);
        std::memcpy(&data_[0], source + first, sizeof(T) * (n - first));
        count_ += n;
        return n;
    }

    // Moves up to n of the oldest elements to destination; returns how many.
    int read(T* destination, int n) {
        n = std::min(n, count_);
        if (n <= 0) return 0;
        const int first = std::min(n, capacity_ - start_);
        std::memcpy(destination, &data_[start_], sizeof(T) * first);
        std::memcpy(destination + first, &data_[0], sizeof(T) * (n - first));
        drop(n);
        return n;
    }

    // Forgets up to n of the oldest elements; returns how many.
    int drop(int n) {
        n = std::clamp(n, 0, count_);
        count_ -= n;
        start_ = count_ == 0 ? 0 : index_of(n);
        return n;
    }

    void clear() {
        start_ = 0;
        count_ = 0;
    }

private:
    // (start + k) mod capacity without overflow, for 0 <= k <= capacity.
    int index_of(int k) const {
        const int gap = capacity_ - start_;
        return k < gap ? start_ + k : k - gap;
    }

    int capacity_;
    std::unique_ptr<T[]> data_;
    int start_ = 0; // index of the oldest element
    int count_ = 0;
};
