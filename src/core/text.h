#pragma once
// Bounded copies of UTF-8 text into fixed buffers.
#include <cstddef>

// Length of the longest prefix of text[0..length) that does not end inside a
// UTF-8 sequence.
size_t utf8_boundary(const char* text, size_t length);

// Copies text into destination (size bytes, zero included), cut at a UTF-8
// character boundary. A null text copies "". Returns the bytes copied.
size_t copy_utf8_bounded(char* destination, size_t size, const char* text);

