#include "models/mrv4267c_scan.h"

#include <algorithm>
#include <limits>

namespace sim {

namespace {

// Channel-list entries: bits 15-0 say what the entry samples.
constexpr uint32_t last_input = 31;        // 0..31: an analog input
constexpr uint32_t counter_entry = 0x100;  // 0x100 + k: counter k, 32 bits
constexpr uint32_t short_counter_entry = 0x1F0; // 0x1F0 + k: its low 16 bits, with the switch on
constexpr uint32_t ports_entry = 0x200;    // both input ports
constexpr uint32_t scan_index_entry = 0x300; // the scan's index, 32 bits
constexpr unsigned max_range = 5;
constexpr uint32_t range_mask = 0x7F;      // bit 7 of the setting asks the host's timing for more settling
constexpr uint32_t divider_mask = 0xFFFFFF;

constexpr int64_t never = std::numeric_limits<int64_t>::max();

} // namespace

Mrv4267cScanEngine::Mrv4267cScanEngine(Mrv4267cSignals& signals, unsigned fifo_depth)
    : signals_(signals), fifo_(fifo_depth) {}

// ---- the list port

void Mrv4267cScanEngine::select(uint8_t selector) {
    selector_ = selector;
    if (selector == select_entries) {
        // The entries stay in the list memory, but count as written no more.
        written_ = 0;
        list_overflow_ = false;
    }
}

bool Mrv4267cScanEngine::commit(uint32_t value) {
    switch (selector_) {
    case select_entries:
        if (written_ == list_entries) list_overflow_ = true;
        else entries_[written_++] = value;
        return true;
    case select_length:
        length_ = uint64_t(value) + 1;
        return true;
    case select_divider:
        divider_ = value & divider_mask;
        return true;
    default:
        return false;
    }
}

// ---- the control register

bool Mrv4267cScanEngine::command(uint8_t value, bool compatible, int64_t now) {
    switch (value) {
    case command_stop:
        stop();
        start_refused_ = false;
        return true;
    case command_timed:
    case command_triggered:
    case command_single:
        break;
    default:
        return false;
    }
    // A start stops what runs first, then checks what it is to scan.
    stop();
    std::optional<std::vector<Planned>> checked = plan(value, compatible);
    start_refused_ = refuse_start || !checked;
    if (start_refused_) return true;
    plan_ = std::move(*checked);
    mode_ = value;
    next_index_ = 0;
    first_lost_scan_.reset();
    period_ = divider_;
    next_trigger_ = now + period_;
    return true;
}

uint8_t Mrv4267cScanEngine::status() const {
    return uint8_t((start_refused_ ? start_refused : 0) | (overflowed_ ? fifo_overflow : 0));
}

void Mrv4267cScanEngine::stop() {
    mode_ = command_stop;
    scanning_ = false;
    hung_ = false;
    fifo_.clear();
    single_queue_.clear();
    overflowed_ = false;
    forced_overflow_ = false;
}

std::optional<std::vector<Mrv4267cScanEngine::Planned>> Mrv4267cScanEngine::plan(uint8_t command,
                                                                                 bool compatible) const {
    if (length_ < 1 || length_ > list_entries || written_ < length_ || list_overflow_) return std::nullopt;
    if (command != command_single && divider_ < 1) return std::nullopt;
    std::vector<Planned> planned;
    int64_t end = 0;
    for (unsigned i = 0; i < length_; ++i) {
        const uint32_t entry = entries_[i];
        const uint32_t what = entry & 0xFFFF;
        Planned next{Kind::analog, 0, 0, 0};
        int64_t us = 1;
        if (what <= last_input) {
            const uint32_t range = entry >> 16 & range_mask;
            if (range > max_range) return std::nullopt;
            next = {Kind::analog, uint8_t(what), uint8_t(range), 0};
            us = std::max<uint32_t>(entry >> 24, 1); // the delay byte is the whole conversion time
        } else if (entry >> 16 != 0) {
            return std::nullopt;
        } else if (what == counter_entry || what == counter_entry + 1) {
            if (compatible) return std::nullopt;
            next = {Kind::counter, uint8_t(what - counter_entry), 0, 0};
        } else if (what == short_counter_entry || what == short_counter_entry + 1) {
            if (!compatible) return std::nullopt;
            next = {Kind::short_counter, uint8_t(what - short_counter_entry), 0, 0};
        } else if (what == ports_entry) {
            next.kind = Kind::ports;
        } else if (what == scan_index_entry) {
            next.kind = Kind::scan_index;
        } else {
            return std::nullopt;
        }
        end += us * mrv4267c_ticks_per_us;
        next.end = end;
        planned.push_back(next);
    }
    return planned;
}

bool Mrv4267cScanEngine::samples_short_counter(unsigned k) const {
    if (mode_ == command_stop) return false;
    return std::any_of(plan_.begin(), plan_.end(),
                       [k](const Planned& p) { return p.kind == Kind::short_counter && p.channel == k; });
}

// ---- scans

bool Mrv4267cScanEngine::start_single(int64_t now) {
    if (mode_ != command_single || scanning_) return false;
    start_scan(now, true);
    return true;
}

void Mrv4267cScanEngine::trigger(int64_t now) {
    if (mode_ != command_triggered) return;
    if (scanning_) {
        ++dropped_triggers_;
        return;
    }
    start_scan(now, false);
}

void Mrv4267cScanEngine::start_scan(int64_t tick, bool single) {
    scanning_ = true;
    single_ = single;
    hung_ = single && single_never_ends;
    scan_start_ = tick;
    next_entry_ = 0;
    scan_index_ = next_index_++;
    ++scans_;
    // The pause knob as it stands when the scan starts holds for the whole scan.
    scan_pause_after_.reset();
    scan_pause_ = 0;
    if (pause_ticks > 0 && pause_after_entry < plan_.size()) {
        scan_pause_after_ = pause_after_entry;
        scan_pause_ = pause_ticks;
    }
    scan_end_ = scan_start_ + plan_.back().end + scan_pause_;
    signals_.scans_started(1, tick * mrv4267c_tick_ns);
}

int64_t Mrv4267cScanEngine::entry_end(size_t i) const {
    const bool paused = scan_pause_after_ && i > *scan_pause_after_;
    return scan_start_ + plan_[i].end + (paused ? scan_pause_ : 0);
}

void Mrv4267cScanEngine::run_until(int64_t target) {
    for (;;) {
        int64_t scan_at = never;
        if (scanning_ && !hung_) scan_at = next_entry_ < plan_.size() ? entry_end(next_entry_) : scan_end_;
        const int64_t trigger_at = mode_ == command_timed ? next_trigger_ : never;
        // At equal ticks an entry end (which may end the scan) goes first, so
        // a trigger at the scan's last tick finds it over.
        const int64_t next = std::min(scan_at, trigger_at);
        if (next == never || next > target) return;
        if (next == scan_at) {
            if (next_entry_ < plan_.size()) emit(plan_[next_entry_++], next);
            if (next_entry_ == plan_.size() && scan_end_ <= next) scanning_ = false;
        } else if (scanning_) {
            // Every timed start that falls into the scan is lost.
            const int64_t last = std::min(scan_end_ - 1, target);
            const int64_t missed = (last - next_trigger_) / period_ + 1;
            dropped_triggers_ += uint64_t(missed);
            next_trigger_ += missed * period_;
        } else {
            if (overflowed_ && !takes_bytes()) skip_lost_scans(target);
            if (next_trigger_ > target) return;
            start_scan(next_trigger_, false);
            next_trigger_ += period_;
        }
    }
}

// A timed run into an overflowed FIFO: whole scans up to target that would
// only lose their bytes, at once, so a long run costs no time per entry.
void Mrv4267cScanEngine::skip_lost_scans(int64_t target) {
    const bool paused = pause_ticks > 0 && pause_after_entry < plan_.size();
    const int64_t length = plan_.back().end + (paused ? pause_ticks : 0);
    const int64_t starts = (length + period_ - 1) / period_; // timed starts a scan spans, its own included
    const int64_t cycle = starts * period_;
    const int64_t scans = (target - next_trigger_) / cycle; // each over, with its dropped starts, by target
    if (scans < 1) return;
    unsigned bytes = 0;
    for (const Planned& entry : plan_) bytes += bytes_of(entry.kind);
    if (!first_lost_scan_) first_lost_scan_ = next_index_;
    next_index_ += uint32_t(scans);
    scans_ += uint64_t(scans);
    lost_bytes_ += uint64_t(scans) * bytes;
    dropped_triggers_ += uint64_t(scans * (starts - 1));
    next_trigger_ += scans * cycle;
    signals_.scans_started(uint64_t(scans), next_trigger_ * mrv4267c_tick_ns);
}

unsigned Mrv4267cScanEngine::bytes_of(Kind kind) {
    return kind == Kind::counter || kind == Kind::scan_index ? 4 : 2;
}

// An entry's bytes, lowest first, as the entry ends.
void Mrv4267cScanEngine::emit(const Planned& entry, int64_t tick) {
    const int64_t time_ns = tick * mrv4267c_tick_ns;
    uint32_t value = 0;
    switch (entry.kind) {
    case Kind::analog:
        value = signals_.analog(entry.channel, entry.range, scan_index_, time_ns);
        break;
    case Kind::counter:
        value = signals_.counter(entry.channel, time_ns);
        break;
    case Kind::short_counter:
        value = signals_.counter(entry.channel, time_ns) & 0xFFFF;
        break;
    case Kind::ports:
        value = uint32_t(signals_.input_port[0] | signals_.input_port[1] << 8);
        break;
    case Kind::scan_index:
        value = scan_index_;
        break;
    }
    for (unsigned b = 0; b < bytes_of(entry.kind); ++b) put(uint8_t(value >> 8 * b));
}

void Mrv4267cScanEngine::put(uint8_t byte) {
    if (single_) {
        single_queue_.push_back(byte);
        return;
    }
    // Once a byte is lost the FIFO takes none until the next command, so
    // what it holds comes from before the gap; one that resumes takes bytes
    // again as soon as it has room, behind the gap.
    if (!takes_bytes()) {
        overflowed_ = true;
        ++lost_bytes_;
        if (!first_lost_scan_) first_lost_scan_ = scan_index_;
        return;
    }
    fifo_.push(&byte, 1);
}

// ---- the byte queues

uint8_t Mrv4267cScanEngine::pop_fifo() {
    uint8_t byte = 0;
    if (fifo_.pop(&byte, 1) == 0) ++underflows_;
    else ++taken_bytes_;
    return byte;
}

bool Mrv4267cScanEngine::takes_bytes() const {
    if (fifo_.space() == 0 || forced_overflow_) return false;
    return !overflowed_ || fifo_resumes;
}

uint8_t Mrv4267cScanEngine::pop_single() {
    if (single_queue_.empty()) {
        ++underflows_;
        return 0;
    }
    const uint8_t byte = single_queue_.front();
    single_queue_.pop_front();
    return byte;
}

void Mrv4267cScanEngine::latch_fill_level() {
    fill_level_ = uint16_t(std::min<size_t>(fifo_.size(), 0xFFFF));
}

void Mrv4267cScanEngine::overflow_now() {
    overflowed_ = true;
    forced_overflow_ = true;
}

} // namespace sim
