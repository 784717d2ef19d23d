#pragma once
// The interval timer and interrupt registers that the timer-equipped cards
// share, at offsets each card gives: a card model embeds one and passes it the
// accesses to those offsets. Card time is in nanoseconds; the card model runs
// the block up to each access's time first.
//
//   period       timer period in ms; writing p (1..255) restarts the timer at
//                the write (expiries at write + k * p ms), 0 stops it; reads
//                the last byte written
//   mask/status  one offset: a write stores the mask, a read returns the
//                pending bits and changes nothing
//   acknowledge  write: the bits written leave the pending bits; reads 0
//   enable       stored and read back; bit 0x80 would let the card raise its
//                interrupt line, which is not modelled, so it gates nothing
//
// An expiry sets the timer bit (0x10) in the pending bits while the mask has
// it; an expiry that finds the bit still pending merges with it and counts as
// one missed tick. The card model's hook runs at every expiry, whatever the
// mask, with the tick index (the k-th expiry since the last period write has
// index k, the first 1).
//
// Keys (the card model passes them on):
//   raise                    sets these bits in the pending bits where the mask has them  set
//   period, mask, pending, enable   the registers                          get
//   expiries, missed_ticks   counts since the card was created             get
//   missed_ticks_taken       missed ticks whose merged tick an acknowledge
//                            has since cleared: the ones a host that polls
//                            could have noticed, since the card was created get
//   tick_index               expiries since the last period write          get
//   status_reads             reads of the status since the card was created:
//                            a test tells by them that the host has looked
//                            again since it moved the card                 get
//   ack_latency_median_us, ack_latency_p99_us, ack_latency_max_us
//                            card time from an expiry that set the timer
//                            bit to the acknowledge that cleared it, over
//                            the last 65536 acknowledges (nearest rank);
//                            refused while there is none                   get
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace sim {

struct TimerIrqOffsets {
    uint32_t period;
    uint32_t mask_status;
    uint32_t acknowledge;
    uint32_t enable;
};

class TimerIrqBlock {
public:
    static constexpr uint8_t timer_bit = 0x10;

    // tick_index as above; time_ns the card time of the expiry.
    using ExpiryHook = std::function<void(uint64_t tick_index, int64_t time_ns)>;

    TimerIrqBlock(const TimerIrqOffsets& offsets, ExpiryHook on_expiry);
    TimerIrqBlock(const TimerIrqBlock&) = delete;
    TimerIrqBlock& operator=(const TimerIrqBlock&) = delete;

    // Whether offset is one of the block's registers.
    bool holds(uint32_t offset) const;
    // A read of the status is counted (status_reads).
    uint8_t read8(uint32_t offset);
    void write(uint32_t offset, uint8_t byte, int64_t now_ns);

    // Runs every expiry due up to card time target.
    void run_until(int64_t target_ns);

    // The block's keys; false (set) or none (get) for a key of another part.
    bool set(std::string_view key, double value);
    std::optional<double> get(std::string_view key) const;

private:
    enum class Register { period, mask_status, acknowledge, enable };
    std::optional<Register> register_at(uint32_t offset) const;

    void expire(int64_t time_ns);
    void acknowledge(uint8_t bits, int64_t now_ns);
    double latency_us(double rank) const;

    TimerIrqOffsets offsets_;
    ExpiryHook on_expiry_;

    // Registers.
    uint8_t period_ = 0;
    uint8_t mask_ = 0;
    uint8_t pending_ = 0;
    uint8_t enable_ = 0;

    // The timer.
    int64_t next_expiry_ns_ = 0; // only while period_ != 0
    uint64_t tick_index_ = 0;
    std::optional<int64_t> timer_bit_set_ns_; // the expiry that set the pending timer bit

    // Counts and the latency store (a ring once full).
    uint64_t expiries_ = 0;
    uint64_t missed_ticks_ = 0;
    uint64_t merged_into_pending_ = 0; // missed ticks merged into the pending timer bit
    uint64_t missed_ticks_taken_ = 0;
    uint64_t status_reads_ = 0;
    std::vector<int64_t> latencies_ns_;
    size_t next_latency_ = 0;
};

} // namespace sim
