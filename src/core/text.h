#pragma once
// Bounded copies of UTF-8 text into fixed buffers, and the check that a text is UTF-8.
#include <cstddef>
#include <string_view>

// Length of the longest prefix of text[0..length) that does not end inside a
// UTF-8 sequence.
size_t utf8_boundary(const char* text, size_t length);

// Copies text into destination (size bytes, zero included), cut at a UTF-8
// character boundary. A null text copies "". Returns the bytes copied.
size_t copy_utf8_bounded(char* destination, size_t size, const char* text);

// Whether text is well-formed UTF-8: no stray continuation bytes, no cut,
// overlong or surrogate sequences, nothing above U+10FFFF. A zero byte is a
// character like any other.
bool is_valid_utf8(std::string_view text);
