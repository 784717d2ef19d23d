/*
 * Reads numbers from fixture text and control values and checks their ranges, refusing with
 * ZK_SIM_REFUSED and a message that names the field whenever a value is malformed or out of range.
 */
#include "numbers.h"

#include <cmath>
#include <cstdlib>

#include "refusal.h"
#include "zorek_sim/control.h"

namespace sim {

uint32_t parse_number(const std::string& text, uint32_t max, const char* what) {
    // The 0x prefix counts only with a digit after it, so "0x" alone is read as decimal and
    // refused at the x.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const size_t start = hex ? 2 : 0;
    const unsigned base = hex ? 16 : 10;
    if (text.size() == start) refuse(ZK_SIM_REFUSED, "%s '%s' is not a number", what, text.c_str());
    uint64_t value = 0;
    for (size_t i = start; i < text.size(); ++i) {
        const char c = text[i];
        unsigned digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else refuse(ZK_SIM_REFUSED, "%s '%s' is not a decimal or 0x-hex number", what, text.c_str());
        value = value * base + digit;
        // Checking after every digit keeps value at or below max, so the next value * base stays
        // well inside 64 bits; with max 255, "0x100" is refused at its last digit.
        if (value > max) refuse(ZK_SIM_REFUSED, "%s %s is above %u", what, text.c_str(), max);
    }
    return static_cast<uint32_t>(value);
}

double parse_real(const std::string& text, const char* what) {
    // strtod alone would take "nan", "inf", hex and leading spaces.
    const bool decimal = !text.empty() && text.find_first_not_of("0123456789+-.eE") == std::string::npos;
    char* end = nullptr;
    const double value = decimal ? std::strtod(text.c_str(), &end) : 0.0;
    // strtod must consume every character: "1e" and "1-2" leave a rest behind, and "1e999"
    // overflows to infinity, so all three are refused.
    if (!decimal || *end != '\0' || !std::isfinite(value))
        refuse(ZK_SIM_REFUSED, "%s: '%s' is not a number", what, text.c_str());
    return value;
}

double checked_real(double value, double min, double max, const char* what) {
    // The comparison is written negated so that a NaN fails it and is refused.
    if (!(value >= min && value <= max))
        refuse(ZK_SIM_REFUSED, "%s must be a number from %g to %g, not %g", what, min, max, value);
    return value;
}

int64_t checked_whole(double value, int64_t min, int64_t max, const char* what) {
    // The comparisons run on doubles: only then is converting defined.
    if (!(value >= double(min) && value <= double(max)) || value != std::floor(value))
        refuse(ZK_SIM_REFUSED, "%s is a whole number from %lld to %lld, not %g", what, static_cast<long long>(min),
               static_cast<long long>(max), value);
    // Only a whole value within range reaches the cast; 2.5 fails the floor test and NaN fails the
    // range test.
    return static_cast<int64_t>(value);
}

} // namespace sim
