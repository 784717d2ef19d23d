#pragma once
// The WENO-82 module model's parts, shared by its three files: the module
// (weno82.cpp), its requests and replies (weno82_requests.cpp) and its
// record stream (weno82_stream.cpp).
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "module_clock.h"
#include "module_model.h"

namespace sim::weno82 {

struct Variant {
    const char* model;     // fixture name
    const char* type_name; // what the module calls itself
    uint16_t vid, pid;
    unsigned inputs;
};


// The requests the module knows.
constexpr uint8_t request_stop = 0x80;           // no more records; queued bytes stay
constexpr uint8_t request_identity = 0x81;       // 16 raw characters back
constexpr uint8_t request_status = 0x82;         // the status word back
constexpr uint8_t request_set_status = 0x83;     // status bits 1 and 2 from the value
constexpr uint8_t request_read_setup = 0x84;     // the held setup back
constexpr uint8_t request_write_setup = 0x85;    // a new setup, checked
constexpr uint8_t request_measure = 0x90;        // one measurement of every position back
constexpr uint8_t request_start = 0x91;          // records from now on
constexpr uint8_t request_set_output = 0x92;     // port, value
constexpr uint8_t request_set_counter = 0x93;    // counter, 16-bit value
constexpr uint8_t first_request_byte = 0x80;     // bytes below never start a request
constexpr size_t header_size = 5;                // command and four length nibbles
constexpr uint8_t largest_nibble = 0x0F;

constexpr uint32_t status_overflow = 0x02;
constexpr uint32_t status_rejected = 0x04;
// The status value travels as four bytes; the module reads only the first.
constexpr size_t status_value_size = 4;
// With splits on, the rest of what one look produced lands this many looks
// later, or when the chip's latency timer (FTDI's default 16 ms; 2-255)
// sends it, whichever comes first.
constexpr uint64_t split_delay_looks = 2;
constexpr unsigned default_latency_ms = 16;
constexpr unsigned least_latency_ms = 2;
constexpr unsigned largest_latency_ms = 255;

// One analog conversion, and what a counter or the digital inputs add to a sequence.
constexpr int64_t conversion_us = 25;
// One tick of the sampling timer: a 2 MHz clock.
constexpr int64_t timer_tick_ns = 500;
constexpr unsigned range_count = 6;
constexpr double range_full_scale[range_count] = {10.0, 5.0, 2.0, 1.0, 0.5, 0.2};
constexpr uint16_t mid_code = 0x8000;
constexpr size_t identity_name_width = 12;
constexpr const char* firmware_version = "V1.0";

// The setup record as the module holds it. On the wire, for P positions:
// count, P channel bytes (input in bits 0-3, range in bits 4-7), timer (2,
// little-endian), counter 0 flag and setting (1 + 2), counter 1 flag and
// setting, digital-inputs flag, six delays.
struct Setup {
    unsigned count = 0;
    std::array<uint8_t, 16> input{};
    std::array<uint8_t, 16> range{};
    uint16_t timer = 800;
    std::array<uint8_t, 2> counter_flag{};
    std::array<uint16_t, 2> counter_setting{};
    uint8_t di_flag = 0;
    std::array<uint8_t, range_count> delay{0, 0, 0, 0, 3, 8};
};

size_t setup_size(unsigned positions);
std::vector<uint8_t> setup_bytes(const Setup& setup, unsigned positions);
Setup setup_of(const std::vector<uint8_t>& bytes, unsigned positions);
Setup power_up_setup(unsigned positions);
// The time one sequence of the setup takes.
int64_t sequence_us(const Setup& setup);
size_t record_size(const Setup& setup);
void put_word(std::vector<uint8_t>& out, uint16_t word);
// Data bytes as payload nibbles, low nibble first.
std::vector<uint8_t> nibbles_of(const std::vector<uint8_t>& bytes);
std::vector<uint8_t> bytes_of(const std::vector<uint8_t>& nibbles);
// Bytes the real module would skip, drop or misread: the host broke the
// protocol. Fatal or counted as abort_on_violation says.
__attribute__((format(printf, 2, 3))) void violation(const char* module, const char* format, ...);

enum class Values { fixed, self_describing, demo };

class Weno82 : public ModuleModel {
public:
    explicit Weno82(const Variant& variant, Values values)
        : variant_(variant), held_(power_up_setup(variant.inputs)), values_(values), clock_(Clock::now()) {
        codes_.fill(mid_code);
    }

    unsigned interface_count() const override { return 1; }
    uint16_t vendor_id() const override { return variant_.vid; }
    uint16_t product_id() const override { return variant_.pid; }
    std::string description() const override { return variant_.type_name; }

    void advance(Time now, ModulePorts& ports) override;
    std::optional<Time> output_due(unsigned, size_t wanted) const override;
    size_t write(unsigned, const uint8_t* bytes, size_t count, Time now, ModulePorts& ports) override;
    void opened(unsigned, Time now) override;
    void closed(unsigned, Time now) override;
    void set(std::string_view key, double value) override;
    double get(std::string_view key) const override;

private:
    // Times below are model time in nanoseconds since power-up (clock_).
    struct Reply {
        int64_t ready;
        std::vector<uint8_t> bytes;
    };

    static unsigned whole(double value, unsigned max, std::string_view key);
    static std::optional<unsigned> input_of_key(std::string_view key);

    // ---- requests (weno82_requests.cpp)

    size_t payload_length() const;
    void take_byte(uint8_t byte, int64_t t);
    void drop_request(uint8_t command, const char* why);
    void finish_request(int64_t t);
    std::vector<uint8_t> read_back();
    void write_setup(const std::vector<uint8_t>& payload);
    void check_free_positions(const Setup& setup) const;
    bool acceptable(const std::vector<uint8_t>& bytes) const;
    void measure_once(int64_t t);
    void send_reply(uint8_t command, const std::vector<uint8_t>& payload, int64_t ready);

    // ---- values

    uint16_t measure(unsigned input, unsigned range, uint64_t index, int64_t when) const;

    // ---- the stream (weno82_stream.cpp)

    void start_stream(int64_t t);
    int64_t record_due(uint64_t record) const;
    void produce_records(int64_t limit, ModulePorts* ports, bool flag_losses);

    // ---- delivery

    void send(const uint8_t* bytes, size_t count, ModulePorts& ports);
    void end_look(int64_t t, ModulePorts& ports);
    void land(int64_t t, ModulePorts& ports);
    size_t bytes_on_their_way() const;
    void append_record();

    const Variant& variant_;
    Setup held_;
    Values values_;
    ModuleClock clock_;
    std::array<uint16_t, 16> codes_{};
    uint8_t digital_inputs_ = 0;
    uint8_t output_ = 0;
    std::array<uint16_t, 2> counters_{};
    uint32_t status_ = 0;
    bool open_ = false;

    std::vector<uint8_t> request_; // the request being received
    uint64_t dropped_requests_ = 0;
    uint64_t single_readings_ = 0;
    std::deque<Reply> replies_;

    bool streaming_ = false;
    Setup streamed_;
    int64_t stream_start_ = 0;
    int64_t period_ns_ = 1;
    int64_t ticks_per_record_ = 1;
    uint64_t next_record_ = 0;
    // Since the start: records the host's queue had no room for (or no handle took).
    uint64_t records_dropped_ = 0;
    std::optional<uint64_t> first_dropped_record_;
    std::vector<uint8_t> out_;
    // Set: no record due after it is sent (the stream went quiet without a word).
    std::optional<int64_t> quiet_from_;
    bool mute_next_stream_ = false;

    struct InFlight {
        uint64_t lands; // at this look
        int64_t sent_by; // at the latest
        std::vector<uint8_t> bytes;
    };
    int64_t latency_ns_ = int64_t(default_latency_ms) * 1000000;
    uint64_t looks_ = 0;
    unsigned split_seed_ = 0;
    std::optional<std::mt19937> splitter_;
    std::vector<uint8_t> emitted_; // during this look
    std::deque<InFlight> in_flight_;

    bool drop_next_reply_ = false;
    bool wrong_next_reply_ = false;
    std::optional<size_t> cut_next_reply_;
    std::optional<int64_t> delay_next_reply_ns_;
    bool reject_next_setup_ = false;
    unsigned alter_next_readback_ = 0;
};

} // namespace sim::weno82
