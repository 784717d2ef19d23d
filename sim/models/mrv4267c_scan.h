#pragma once
// The scan engine of a virtual MRV-4267C card: the channel list behind the
// list port, the check a start command makes, scans that are timed,
// triggered or single, and the byte FIFO and single-scan queue they fill.
// Card time is counted in 40 ns ticks of the 25 MHz scan clock; the card model
// runs the engine up to each access's tick first.
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "byte_ring.h"
#include "models/mrv4267c_signals.h"

namespace sim {

constexpr int64_t mrv4267c_tick_ns = 40;
constexpr int64_t mrv4267c_ticks_per_us = 25;

class Mrv4267cScanEngine {
public:
    static constexpr unsigned list_entries = 128;
    static constexpr uint8_t start_refused = 0x01; // status: the last start failed its check
    static constexpr uint8_t fifo_overflow = 0x08; // status: bytes were lost since the last command

    // Commands of the control register.
    static constexpr uint8_t command_stop = 0;
    static constexpr uint8_t command_timed = 2;
    static constexpr uint8_t command_triggered = 3;
    static constexpr uint8_t command_single = 5;

    // Selectors of what the list port's commits mean.
    static constexpr uint8_t select_entries = 0x00;
    static constexpr uint8_t select_length = 0xC0;
    static constexpr uint8_t select_divider = 0xC1;

    Mrv4267cScanEngine(Mrv4267cSignals& signals, unsigned fifo_depth);

    // ---- the list port
    void select(uint8_t selector);
    uint8_t selector() const { return selector_; }
    // A 32-bit commit on the list port; false when the selector names nothing.
    bool commit(uint32_t value);

    // ---- the control register; a command at card tick now. False when the
    // value is no command (the card ignores it).
    bool command(uint8_t value, bool compatible, int64_t now);
    uint8_t status() const;

    // ---- scans
    // 1 to the single-scan register; false when the card ignores it.
    bool start_single(int64_t now);
    bool single_busy() const { return scanning_ && single_; }
    // An external trigger at tick now.
    void trigger(int64_t now);
    // Runs every entry end and timed start due up to tick target.
    void run_until(int64_t target);

    // ---- the byte queues
    uint8_t pop_fifo();
    uint8_t pop_single();
    void latch_fill_level();
    uint16_t fill_level() const { return fill_level_; }
    // The FIFO loses every byte until the next command, whether it resumes
    // after a gap or not.
    void overflow_now();

    // Whether the running list samples counter k as 16 bits (the counterpart's entries).
    bool samples_short_counter(unsigned k) const;

    // ---- state and counts for the control API
    uint8_t mode() const { return mode_; }
    uint32_t list_entry(unsigned n) const { return entries_[n]; }
    unsigned entries_written() const { return written_; }
    bool list_overflow() const { return list_overflow_; }
    uint64_t list_length() const { return length_; }
    uint32_t divider() const { return divider_; }
    size_t fifo_bytes() const { return fifo_.size(); }
    size_t single_bytes() const { return single_queue_.size(); }
    unsigned fifo_depth() const { return unsigned(fifo_.capacity()); }
    uint64_t lost_bytes() const { return lost_bytes_; }
    uint64_t taken_bytes() const { return taken_bytes_; }
    std::optional<uint32_t> first_lost_scan() const { return first_lost_scan_; }
    uint64_t dropped_triggers() const { return dropped_triggers_; }
    uint64_t underflows() const { return underflows_; }
    uint64_t scans() const { return scans_; }
    bool forced_overflow() const { return forced_overflow_; }

    // ---- knobs
    bool refuse_start = false;     // every start fails its check
    bool single_never_ends = false; // a single scan started meanwhile hangs until the next command
    bool fifo_resumes = false;      // an overflowed FIFO takes bytes again once it has room
    unsigned pause_after_entry = 0; // entry j of each scan ...
    int64_t pause_ticks = 0;        // ... is followed by this pause (0: none)

private:
    enum class Kind : uint8_t { analog, counter, short_counter, ports, scan_index };
    struct Planned {
        Kind kind;
        uint8_t channel; // input or counter
        uint8_t range;
        int64_t end;     // ticks from the scan's start, without the pause
    };

    // The check of a start; the list to scan when it passes.
    std::optional<std::vector<Planned>> plan(uint8_t command, bool compatible) const;
    void stop();
    void start_scan(int64_t tick, bool single);
    void skip_lost_scans(int64_t target);
    int64_t entry_end(size_t i) const;
    static unsigned bytes_of(Kind kind);
    void emit(const Planned& entry, int64_t tick);
    void put(uint8_t byte);
    // Whether the FIFO takes the next byte.
    bool takes_bytes() const;

    Mrv4267cSignals& signals_;

    // The list port.
    uint8_t selector_ = select_entries;
    uint32_t entries_[list_entries] = {};
    unsigned written_ = 0; // entries stored since the pointer was reset
    bool list_overflow_ = false;
    uint64_t length_ = 0;
    uint32_t divider_ = 0;

    // The running command.
    uint8_t mode_ = command_stop;
    bool start_refused_ = false;
    std::vector<Planned> plan_;
    int64_t period_ = 0;
    int64_t next_trigger_ = 0;
    uint32_t next_index_ = 0;

    // The scan in progress.
    bool scanning_ = false;
    bool single_ = false;
    bool hung_ = false;
    int64_t scan_start_ = 0;
    int64_t scan_end_ = 0;
    size_t next_entry_ = 0;
    uint32_t scan_index_ = 0;
    std::optional<unsigned> scan_pause_after_; // the pause this scan takes
    int64_t scan_pause_ = 0;

    // The byte queues.
    ByteRing fifo_;
    std::deque<uint8_t> single_queue_;
    bool overflowed_ = false;
    bool forced_overflow_ = false;
    uint16_t fill_level_ = 0;

    // Counts: since the card was made, but the first lost scan, which a start forgets.
    uint64_t lost_bytes_ = 0;
    uint64_t taken_bytes_ = 0; // popped through the data register
    std::optional<uint32_t> first_lost_scan_;
    uint64_t dropped_triggers_ = 0;
    uint64_t underflows_ = 0;
    uint64_t scans_ = 0;
};

} // namespace sim
