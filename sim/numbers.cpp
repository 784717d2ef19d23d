#include "numbers.h"

#include "refusal.h"
#include "zorek_sim/control.h"

namespace sim {

uint32_t parse_number(const std::string& text, uint32_t max, const char* what) {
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
        if (value > max) refuse(ZK_SIM_REFUSED, "%s %s is above %u", what, text.c_str(), max);
    }
    return static_cast<uint32_t>(value);
}

} // namespace sim
