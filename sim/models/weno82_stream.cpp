// The WENO-82 module's record stream: one record a sequence, paced by the
// sampling timer, into the host's queue while it has room, delivered whole or
// in pieces.
#include <algorithm>

#include "models/weno82_model.h"


namespace sim::weno82 {

// The time one sequence of the setup takes.
int64_t sequence_us(const Setup& setup) {
    int64_t total = 0;
    for (unsigned k = 0; k < setup.count; ++k) total += conversion_us + setup.delay[std::min<unsigned>(setup.range[k], range_count - 1)];
    total += conversion_us * (setup.counter_flag[0] + setup.counter_flag[1] + setup.di_flag);
    return total;
}

size_t record_size(const Setup& setup) {
    return 2 * setup.count + 2 * (setup.counter_flag[0] + setup.counter_flag[1]) + 2 * setup.di_flag;
}

void Weno82::start_stream(int64_t t) {
    if (streaming_) return;
    streaming_ = true;
    streamed_ = held_;
    stream_start_ = t;
    quiet_from_.reset();
    if (mute_next_stream_) quiet_from_ = t;
    mute_next_stream_ = false;
    period_ns_ = static_cast<int64_t>(streamed_.timer) * timer_tick_ns;
    // Ticks that arrive while a sequence runs are skipped.
    const int64_t sequence_ns = sequence_us(streamed_) * 1000;
    ticks_per_record_ = std::max<int64_t>(1, (sequence_ns + period_ns_ - 1) / period_ns_);
    next_record_ = 0;
    records_dropped_ = 0;
    first_dropped_record_.reset();
    status_ &= ~status_overflow;
}

// Record n is due at the (1 + n * ticks_per_record)-th tick after the start.
int64_t Weno82::record_due(uint64_t record) const {
    return stream_start_ + period_ns_ * (1 + static_cast<int64_t>(record) * ticks_per_record_);
}

// Produces the records due until limit: into the host's queue while a
// handle is open and they fit, else lost (flagged as an overflow and counted
// as dropped when flag_losses; else a closing handle's queue took them).
void Weno82::produce_records(int64_t limit, ModulePorts* ports, bool flag_losses) {
    // A muted stream sends nothing more, and its counters stand still.
    if (quiet_from_ && limit > *quiet_from_) limit = *quiet_from_;
    if (!streaming_ || limit < stream_start_) return;
    const int64_t ticks = (limit - stream_start_) / period_ns_;
    if (ticks < 1) return;
    if (ticks_per_record_ > 1 && ticks >= 2) status_ |= status_overflow;
    const uint64_t due_until = static_cast<uint64_t>((ticks - 1) / ticks_per_record_) + 1;
    if (due_until <= next_record_) return;
    uint64_t due = due_until - next_record_;
    const size_t size = record_size(streamed_);
    if (ports && open_ && ports->is_open(0)) {
        // Bytes on their way take their room in the queue already.
        const size_t space = ports->space(0) - std::min(ports->space(0), bytes_on_their_way());
        const uint64_t room = size > 0 ? space / size : due;
        const uint64_t fit = std::min(due, room);
        out_.clear();
        for (uint64_t i = 0; i < fit; ++i) append_record();
        send(out_.data(), out_.size(), *ports);
        due -= fit;
    }
    if (due == 0) return;
    // Lost records still count, and still advance the counters.
    if (flag_losses) {
        status_ |= status_overflow;
        if (!first_dropped_record_) first_dropped_record_ = next_record_;
        records_dropped_ += due;
    }
    next_record_ += due;
    for (uint16_t& counter : counters_) counter = static_cast<uint16_t>(counter + due);
}

// To the host's queue, or with splits on (or split bytes still on their
// way) to the bytes of this look.
void Weno82::send(const uint8_t* bytes, size_t count, ModulePorts& ports) {
    if (!splitter_ && in_flight_.empty()) ports.deliver(0, bytes, count);
    else emitted_.insert(emitted_.end(), bytes, bytes + count);
}

// What one look produced is cut at a random byte: the head lands now, the
// rest split_delay_looks looks or the latency timer later, so the host
// sees records and replies in pieces. Nothing overtakes bytes on their way.
void Weno82::end_look(int64_t t, ModulePorts& ports) {
    if (emitted_.empty()) return;
    size_t head = 0;
    if (in_flight_.empty()) {
        head = splitter_ ? std::uniform_int_distribution<size_t>(0, emitted_.size())(*splitter_) : emitted_.size();
        ports.deliver(0, emitted_.data(), head);
    }
    if (head < emitted_.size()) {
        in_flight_.push_back({looks_ + split_delay_looks, t + latency_ns_,
                              std::vector<uint8_t>(emitted_.begin() + static_cast<std::ptrdiff_t>(head), emitted_.end())});
    }
    emitted_.clear();
}

// In order: a piece lands with all before it.
void Weno82::land(int64_t t, ModulePorts& ports) {
    size_t landing = 0;
    for (size_t i = 0; i < in_flight_.size(); ++i)
        if (in_flight_[i].lands <= looks_ || in_flight_[i].sent_by <= t) landing = i + 1;
    for (; landing > 0; --landing) {
        if (open_ && ports.is_open(0)) ports.deliver(0, in_flight_.front().bytes.data(), in_flight_.front().bytes.size());
        in_flight_.pop_front();
    }
}

size_t Weno82::bytes_on_their_way() const {
    size_t total = emitted_.size();
    for (const InFlight& piece : in_flight_) total += piece.bytes.size();
    return total;
}

void Weno82::append_record() {
    const int64_t when = record_due(next_record_);
    for (unsigned k = 0; k < streamed_.count; ++k)
        put_word(out_, measure(streamed_.input[k], streamed_.range[k], next_record_, when));
    for (unsigned c = 0; c < 2; ++c)
        if (streamed_.counter_flag[c]) put_word(out_, counters_[c]);
    if (streamed_.di_flag) {
        out_.push_back(digital_inputs_);
        out_.push_back(0);
    }
    for (uint16_t& counter : counters_) ++counter;
    ++next_record_;
}

} // namespace sim::weno82
