#pragma once
// What the inputs and counters of a virtual MRV card see: words that describe
// their own place in the stream, realistic waveforms and pulse trains, or
// fixed raw words.
#include <cstdint>
#include <string>

namespace sim {

enum class MrvSignalMode { self_describing = 0, realistic = 1, fixed = 2 };
enum class MrvWaveform { sine = 0, ramp = 1 };

constexpr unsigned mrv_inputs = 32;
constexpr unsigned mrv_counters = 2;

class MrvSignals {
public:
    // The raw 16-bit word of a list entry (range * 32 + input) converted at
    // card time time_ns in scan scan_index; valid_bits applies to the
    // realistic waveforms only. Self-describing: entry << 8 plus the whole
    // 16-bit scan index, so that a gap of any number of scans below 65536 shows.
    uint16_t analog(uint8_t entry, uint32_t scan_index, int64_t time_ns, int valid_bits) const;
    // The value of counter k, programmed with setting, sampled at time_ns in
    // scan scan_index. Self-describing: setting + scan index + k * 0x8000,
    // so the stream shows the setting the counter was given.
    uint16_t counter(unsigned k, uint16_t setting, uint32_t scan_index, int64_t time_ns) const;

    // A new pulse rate from time_ns on; the count so far is kept.
    void set_counter_rate(unsigned k, double hertz, int64_t time_ns);
    double counter_rate(unsigned k) const { return rate_[k]; }
    void add_pulses(unsigned k, uint32_t pulses) { pulses_[k] += pulses; }

    MrvSignalMode mode = MrvSignalMode::realistic;
    MrvWaveform waveform = MrvWaveform::sine;
    double amplitude = 4.0;      // volts
    double frequency_step = 1.0; // input i runs at (i + 1) * frequency_step hertz
    uint16_t fixed_input[mrv_inputs] = {};
    uint16_t fixed_counter[mrv_counters] = {};

private:
    double rate_[mrv_counters] = {1000.0, 10000.0}; // pulses per second
    double counted_[mrv_counters] = {};             // pulses before rate_since_
    int64_t rate_since_[mrv_counters] = {};
    uint32_t pulses_[mrv_counters] = {}; // added through the control API
};

// Names of the fixture option values; false when text names none.
bool parse_signal_mode(const std::string& text, MrvSignalMode& mode);
bool parse_waveform(const std::string& text, MrvWaveform& waveform);

} // namespace sim
