/*
 * Produces the raw words that a simulated MRV card returns for list entries and counters, chosen
 * by mode. The modes are self-describing words built from entry, setting and scan index, stored
 * fixed words, or realistic sine or ramp samples and rate-driven pulse counts. A realistic counter
 * is counted_ (pulses before rate_since_, kept modulo 65536) plus rate times the time since, plus
 * pulses added through add_pulses. set_counter_rate folds the elapsed pulses into counted_ before
 * it switches the rate, so the count does not jump.
 */
#include "models/mrv_signals.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace sim {

namespace {

constexpr double full_scale_of_range_0 = 10.0; // range r spans +-10 V / 2^r
constexpr double code_span = 65536.0;

double seconds_of(int64_t time_ns) { return double(time_ns) * 1e-9; }

} // namespace

uint16_t MrvSignals::analog(uint8_t entry, uint32_t scan_index, int64_t time_ns, int valid_bits) const {
    // An entry packs range * 32 + input. For example, entry 70 is input 6 at range 2.
    const unsigned input = entry % 32;
    const unsigned range = entry / 32;
    switch (mode) {
    case MrvSignalMode::self_describing:
        // Entry 70 in scan 5 gives 0x4605. A scan index above 255 carries into the entry byte, and
        // the sum wraps at 16 bits.
        return uint16_t((entry << 8) + scan_index);
    case MrvSignalMode::fixed:
        return fixed_input[input];
    case MrvSignalMode::realistic:
        break;
    }
    const double frequency = (input + 1) * frequency_step;
    const double phase = frequency * seconds_of(time_ns);
    const double volts = waveform == MrvWaveform::sine
                             ? amplitude * std::sin(2 * std::numbers::pi * phase)
                             : amplitude * (2 * (phase - std::floor(phase)) - 1);
    // Offset binary over the entry's range, clipped at both ends.
    const double full_scale = full_scale_of_range_0 / double(1u << std::min(range, 7u));
    // At range 1 (±5 V), 4 V maps to 9 / 10 * 65536 = 58982.4, floored to 58982.
    const double code = std::floor((volts + full_scale) / (2 * full_scale) * code_span);
    const uint32_t clipped = uint32_t(std::clamp(code, 0.0, code_span - 1));
    // The converter's bits sit at the top of the word.
    const uint32_t dropped = uint32_t(16 - std::clamp(valid_bits, 1, 16));
    return uint16_t(clipped >> dropped << dropped);
}

uint16_t MrvSignals::counter(unsigned k, uint16_t setting, uint32_t scan_index, int64_t time_ns) const {
    switch (mode) {
    case MrvSignalMode::self_describing:
        // Wraps at 16 bits. For example, setting 100 in scan 3 gives 0x0067 for counter 0 and
        // 0x8067 for counter 1.
        return uint16_t(setting + scan_index + k * 0x8000);
    case MrvSignalMode::fixed:
        return fixed_counter[k];
    case MrvSignalMode::realistic:
        break;
    }
    // Elapsed time before rate_since_ counts as zero.
    const double pulses = counted_[k] + rate_[k] * seconds_of(std::max<int64_t>(time_ns - rate_since_[k], 0));
    // Whole pulses wrap at 65536 before the added pulses join them. For example, 1000 Hz over 70 s
    // gives 70000 pulses, which becomes 4464.
    return uint16_t(uint64_t(std::fmod(std::floor(pulses), 65536.0)) + pulses_[k]);
}

void MrvSignals::set_counter_rate(unsigned k, double hertz, int64_t time_ns) {
    // Folds the pulses of the old rate in, fraction included. Without this step, the whole
    // interval since rate_since_ would be recounted at the new rate.
    counted_[k] = std::fmod(counted_[k] + rate_[k] * seconds_of(std::max<int64_t>(time_ns - rate_since_[k], 0)),
                            65536.0);
    rate_since_[k] = time_ns;
    rate_[k] = hertz;
}

bool parse_signal_mode(const std::string& text, MrvSignalMode& mode) {
    // On false, mode is left as it was.
    if (text == "self-describing") mode = MrvSignalMode::self_describing;
    else if (text == "realistic") mode = MrvSignalMode::realistic;
    else if (text == "fixed") mode = MrvSignalMode::fixed;
    else return false;
    return true;
}

bool parse_waveform(const std::string& text, MrvWaveform& waveform) {
    if (text == "sine") waveform = MrvWaveform::sine;
    else if (text == "ramp") waveform = MrvWaveform::ramp;
    else return false;
    return true;
}

} // namespace sim
