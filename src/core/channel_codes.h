#pragma once
// What param0 of a channel-list entry names: an analog input, a counter, a
// port or the interval timer, each from the first code of its range.
#include <cstdint>

namespace channel_code {

constexpr uint32_t first_analog = 0;
constexpr uint32_t first_counter = 256;
constexpr uint32_t first_port = 512;
constexpr uint32_t timer = 768;

enum class Kind { analog, counter, port, timer, none };

constexpr Kind kind_of(uint32_t code) {
    if (code < first_counter) return Kind::analog;
    if (code < first_port) return Kind::counter;
    if (code < timer) return Kind::port;
    if (code == timer) return Kind::timer;
    return Kind::none;
}

// The codes of counter n and of port n.
constexpr uint32_t counter_code(uint32_t n) { return first_counter + n; }
constexpr uint32_t port_code(uint32_t n) { return first_port + n; }

// The number of the input, counter or port within its range.
constexpr uint32_t number_of(uint32_t code) {
    switch (kind_of(code)) {
    case Kind::analog: return code - first_analog;
    case Kind::counter: return code - first_counter;
    case Kind::port: return code - first_port;
    default: return 0;
    }
}

} // namespace channel_code
