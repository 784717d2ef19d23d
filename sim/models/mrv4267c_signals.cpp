/*
 * Produces the words and counts that a simulated MRV-4267C card reads. analog() chooses a word by
 * mode: it packs input, range and scan index into the word, returns a stored fixed word, or
 * samples a sine or ramp into offset-binary code. Each counter is a whole count plus a fraction of
 * a pulse carried from the time it was last settled, and reads add what the current rate has
 * produced since then. Every change to a count, a rate or the mode settles first, so pulses
 * counted under the old state stay in the count.
 */
#include "models/mrv4267c_signals.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace sim {

namespace {

constexpr double peak_volts = 4.0;
constexpr double full_scale_of_range_0 = 10.0; // range r spans +-10 V / 2^r
constexpr double code_span = 65536.0;
constexpr unsigned dropped_bits = 2;           // 14 valid bits at the top of the word
constexpr double counter_span = 4294967296.0;

double seconds_of(int64_t time_ns) { return double(time_ns) * 1e-9; }

} // namespace

uint16_t Mrv4267cSignals::analog(unsigned input, unsigned range, uint32_t scan_index, int64_t time_ns) const {
    switch (mode_) {
    case Mrv4267cSignal::self_describing:
        // Input goes in bits 15..11, range in 10..8 and the low byte of the scan index below. For
        // example, input 3, range 2 and scan 0x105 give 0x1800 | 0x200 | 0x05 = 0x1A05.
        return uint16_t(input << 11 | range << 8 | (scan_index & 0xFF));
    case Mrv4267cSignal::fixed:
        return fixed_input[input];
    case Mrv4267cSignal::realistic:
        break;
    }
    // Phase counts cycles at (input + 1) Hz. For example, input 1 at 0.25 s is at phase 0.5.
    const double phase = double(input + 1) * seconds_of(time_ns);
    // Odd inputs ramp from -4 V to +4 V once per cycle, so phase 0.5 gives 0 V.
    const double volts = input % 2 == 0 ? peak_volts * std::sin(2 * std::numbers::pi * phase)
                                        : peak_volts * (2 * (phase - std::floor(phase)) - 1);
    const double full_scale = full_scale_of_range_0 / double(1u << range);
    // At range 0, 0 V maps to 10 / 20 * 65536 = 32768, and +4 V maps to 14 / 20 * 65536 = 45875.2,
    // floored to 45875.
    const double code = std::floor((volts + full_scale) / (2 * full_scale) * code_span);
    // The top of the scale (+full scale exactly, or beyond it) would give 65536 or more, so it is
    // held at 65535. At range 2, 4 V exceeds 2.5 V and clips.
    const uint32_t clipped = uint32_t(std::clamp(code, 0.0, code_span - 1));
    // Clears the two low bits: 45875 (0xB333) becomes 45872 (0xB330).
    return uint16_t(clipped >> dropped_bits << dropped_bits);
}

double Mrv4267cSignals::pending_pulses(unsigned k, int64_t time_ns) const {
    // A time before the last settle adds no pulses rather than removing some.
    const int64_t elapsed = std::max<int64_t>(time_ns - settled_ns_[k], 0);
    // Outside the realistic mode the rate is zero, so only the carried fraction remains.
    return fraction_[k] + pulse_rate(k) * seconds_of(elapsed);
}

uint32_t Mrv4267cSignals::counter(unsigned k, int64_t time_ns) const {
    // Example: a fraction of 0.4, 1000 Hz and 2.5 ms elapsed give 2.9 pending pulses, so 2 are
    // added. The fmod keeps the value within 32 bits before the conversion.
    const double whole = std::fmod(std::floor(pending_pulses(k, time_ns)), counter_span);
    return count_[k] + uint32_t(whole); // wraps as the card's 32-bit counter does
}

void Mrv4267cSignals::settle(unsigned k, int64_t time_ns) {
    const double pulses = pending_pulses(k, time_ns);
    const double whole = std::floor(pulses);
    count_[k] += uint32_t(std::fmod(whole, counter_span));
    // The 0.9 left in that example is carried into the next interval.
    fraction_[k] = pulses - whole;
    // Settling at an earlier time changes nothing and keeps the later start time.
    settled_ns_[k] = std::max(settled_ns_[k], time_ns);
}

void Mrv4267cSignals::load_counter(unsigned k, uint32_t value, int64_t time_ns) {
    // Pulses up to time_ns are folded in and then overwritten; the fractional pulse survives the
    // load.
    settle(k, time_ns);
    count_[k] = value;
}

void Mrv4267cSignals::add_pulses(unsigned k, uint32_t pulses, int64_t time_ns) {
    settle(k, time_ns);
    count_[k] += pulses;
}

void Mrv4267cSignals::scans_started(uint64_t count, int64_t time_ns) {
    if (mode_ != Mrv4267cSignal::self_describing) return;
    // Every counter gets the same count, truncated to 32 bits.
    for (unsigned k = 0; k < mrv4267c_counters; ++k) add_pulses(k, uint32_t(count), time_ns);
}

void Mrv4267cSignals::set_counter_rate(unsigned k, double hertz, int64_t time_ns) {
    settle(k, time_ns);
    rate_[k] = hertz;
}

void Mrv4267cSignals::set_mode(Mrv4267cSignal mode, int64_t time_ns) {
    // Pulses counted at the old rates stay counted.
    for (unsigned k = 0; k < mrv4267c_counters; ++k) settle(k, time_ns);
    mode_ = mode;
}

bool parse_mrv4267c_signal(const std::string& text, Mrv4267cSignal& signal) {
    // On false, signal is left as it was.
    if (text == "self-describing") signal = Mrv4267cSignal::self_describing;
    else if (text == "realistic") signal = Mrv4267cSignal::realistic;
    else if (text == "fixed") signal = Mrv4267cSignal::fixed;
    else return false;
    return true;
}

} // namespace sim
