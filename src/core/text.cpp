/*
 * Cuts UTF-8 text at character boundaries so it fits fixed buffers, and checks whole texts for
 * well-formed UTF-8 by stepping through the sequence lengths the platform reports.
 */
#include "core/text.h"

#include <cstring>

#include "platform/codepage.h"

size_t utf8_boundary(const char* text, size_t length) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    // Walk back over at most three continuation bytes to the last lead byte.
    size_t start = length;
    size_t continuation = 0;
    while (start > 0 && continuation < 4 && (bytes[start - 1] & 0xC0) == 0x80) {
        --start;
        ++continuation;
    }
    // Nothing but continuation bytes, or no bytes at all, leaves no lead byte to judge, so the
    // whole length is kept.
    if (start == 0) return length;
    const unsigned char lead = bytes[start - 1];
    size_t expected = 1;
    if ((lead & 0xE0) == 0xC0) expected = 2;
    else if ((lead & 0xF0) == 0xE0) expected = 3;
    else if ((lead & 0xF8) == 0xF0) expected = 4;
    // Example: text ending E2 82 has lead E2, which expects 3 bytes, and only 1 continuation; 1 +
    // 1 < 3, so the cut falls before the lead.
    if (expected > 1 && continuation + 1 < expected) return start - 1;
    return length;
}

size_t copy_utf8_bounded(char* destination, size_t size, const char* text) {
    if (!destination || size == 0) return 0;
    if (!text) text = "";
    size_t length = strnlen(text, size);
    // Only a text without a zero in its first size bytes gets here; it is cut to size - 1 bytes,
    // then back to a boundary, so size 4 keeps at most 3 bytes.
    if (length >= size) length = utf8_boundary(text, size - 1);
    std::memcpy(destination, text, length);
    destination[length] = '\0';
    return length;
}

bool is_valid_utf8(std::string_view text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    for (size_t i = 0; i < text.size();) {
        const size_t length = platform::utf8_sequence_length(bytes + i, text.size() - i);
        if (length == 0) return false;
        i += length;
    }
    return true;
}
