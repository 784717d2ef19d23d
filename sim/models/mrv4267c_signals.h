#pragma once
// What the inputs, input ports and counters of a virtual MRV-4267C card see:
// words that describe their own place in the stream, realistic waveforms and
// pulse trains, or fixed raw words; and the card's two 32-bit counters.
#include <cstdint>
#include <string>

namespace sim {

enum class Mrv4267cSignal { self_describing = 0, realistic = 1, fixed = 2 };

constexpr unsigned mrv4267c_inputs = 32;
constexpr unsigned mrv4267c_ranges = 6;
constexpr unsigned mrv4267c_counters = 2;
constexpr unsigned mrv4267c_ports = 2;

class Mrv4267cSignals {
public:
    // The converter's 16-bit word of input (0..31) at range (0..5), converted
    // at card time time_ns in scan scan_index.
    //   self-describing: (input << 11) | (range << 8) | (scan index & 0xFF)
    //   realistic: even inputs a sine, odd inputs a ramp, 4 V peak at
    //       (input + 1) Hz, offset binary over the range, 14 valid bits
    //   fixed: fixed_input[input]
    uint16_t analog(unsigned input, unsigned range, uint32_t scan_index, int64_t time_ns) const;

    // Counter k at card time time_ns, which is never before its last change.
    uint32_t counter(unsigned k, int64_t time_ns) const;
    void load_counter(unsigned k, uint32_t value, int64_t time_ns);
    void add_pulses(unsigned k, uint32_t pulses, int64_t time_ns);
    // Self-describing counters count every scan start: count of them by time_ns.
    void scans_started(uint64_t count, int64_t time_ns);

    // Pulses per second, counted only by the realistic signal.
    void set_counter_rate(unsigned k, double hertz, int64_t time_ns);
    double counter_rate(unsigned k) const { return rate_[k]; }

    void set_mode(Mrv4267cSignal mode, int64_t time_ns);
    Mrv4267cSignal mode() const { return mode_; }

    uint16_t fixed_input[mrv4267c_inputs] = {};
    uint8_t input_port[mrv4267c_ports] = {};

private:
    double pulse_rate(unsigned k) const { return mode_ == Mrv4267cSignal::realistic ? rate_[k] : 0.0; }
    // Pulses counted since settled_ns_[k], fraction carried in.
    double pending_pulses(unsigned k, int64_t time_ns) const;
    // Moves the pulses counted up to time_ns into the count (before a change).
    void settle(unsigned k, int64_t time_ns);

    Mrv4267cSignal mode_ = Mrv4267cSignal::realistic;
    double rate_[mrv4267c_counters] = {1000.0, 10000.0};
    uint32_t count_[mrv4267c_counters] = {};
    double fraction_[mrv4267c_counters] = {}; // a pulse not yet whole at settled_ns_
    int64_t settled_ns_[mrv4267c_counters] = {};
};

// The name of a signal option value; false when text names none.
bool parse_mrv4267c_signal(const std::string& text, Mrv4267cSignal& signal);

} // namespace sim
