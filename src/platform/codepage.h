#pragma once
// Conversion of UTF-8 texts into the Windows-1250 code page, and the UTF-8
// well-formedness rule it and the core's text checks share.
#include <cstddef>

namespace platform {

// Converts zero-terminated UTF-8 text into destination, writing at most
// size - 1 bytes and a zero (nothing when size is 0). Characters that
// Windows-1250 lacks and invalid or truncated sequences become '?'.
// Returns the number of bytes written before the zero.
size_t utf8_to_cp1250(char* destination, size_t size, const char* text);

// Length of the well-formed UTF-8 sequence at text (at most available bytes,
// available > 0), or 0: overlong forms, surrogates and code points past
// U+10FFFF are not well-formed.
size_t utf8_sequence_length(const unsigned char* text, size_t available);

} // namespace platform
