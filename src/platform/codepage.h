#pragma once
// Conversion of UTF-8 texts into the Windows-1250 code page.
#include <cstddef>

namespace platform {

// Converts zero-terminated UTF-8 text into destination, writing at most
// size - 1 bytes and a zero (nothing when size is 0). Characters that
// Windows-1250 lacks and invalid or truncated sequences become '?'.
// Returns the number of bytes written before the zero.
size_t utf8_to_cp1250(char* destination, size_t size, const char* text);

} // namespace platform
