#pragma once
// Numbers as the fixture and the control API give them, checked before a
// model converts them: decimal or 0x-hex whole numbers, and reals.
#include <cstdint>
#include <string>

namespace sim {

// The value of text, refused when it is not a number or above max; what names
// the field in the refusal ("bus").
uint32_t parse_number(const std::string& text, uint32_t max, const char* what);

// A real number as a fixture writes it ("12", "-0.5", "1e-3"); anything else
// ("nan", "inf", hex, spaces) and values beyond a double are refused, naming
// what: "<what>: '<text>' is not a number".
double parse_real(const std::string& text, const char* what);

// value, refused unless it is finite and from min to max:
// "<what> must be a number from <min> to <max>, not <value>".
double checked_real(double value, double min, double max, const char* what);

// value, refused unless it is a whole number from min to max (both within
// +-2^53): "<what> is a whole number from <min> to <max>, not <value>".
int64_t checked_whole(double value, int64_t min, int64_t max, const char* what);

} // namespace sim
