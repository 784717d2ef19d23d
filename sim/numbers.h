#pragma once
// Numbers as the fixture writes them: decimal or 0x-hex.
#include <cstdint>
#include <string>

namespace sim {

// The value of text, refused when it is not a number or above max; what names
// the field in the refusal ("bus").
uint32_t parse_number(const std::string& text, uint32_t max, const char* what);

} // namespace sim
