#include "core/text.h"

#include <cstring>

size_t utf8_boundary(const char* text, size_t length) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    // Walk back over at most three continuation bytes to the last lead byte.
    size_t start = length;
    size_t continuation = 0;
    while (start > 0 && continuation < 4 && (bytes[start - 1] & 0xC0) == 0x80) {
        --start;
        ++continuation;
    }
    if (start == 0) return length;
    const unsigned char lead = bytes[start - 1];
    size_t expected = 1;
    if ((lead & 0xE0) == 0xC0) expected = 2;
    else if ((lead & 0xF0) == 0xE0) expected = 3;
    else if ((lead & 0xF8) == 0xF0) expected = 4;
    if (expected > 1 && continuation + 1 < expected) return start - 1;
    return length;
}

size_t copy_utf8_bounded(char* destination, size_t size, const char* text) {
    if (!destination || size == 0) return 0;
    if (!text) text = "";
    size_t length = strnlen(text, size);
    if (length >= size) length = utf8_boundary(text, size - 1);
    std::memcpy(destination, text, length);
    destination[length] = '\0';
    return length;
}

bool is_valid_utf8(std::string_view text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const size_t size = text.size();
    size_t i = 0;
    while (i < size) {
        const unsigned char lead = bytes[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        size_t length;
        // The second byte's range excludes overlong forms, surrogates and code points past U+10FFFF.
        unsigned char low = 0x80, high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) length = 2;
        else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        } else
            return false;
        if (size - i < length) return false;
        if (bytes[i + 1] < low || bytes[i + 1] > high) return false;
        for (size_t k = 2; k < length; ++k)
            if (bytes[i + k] < 0x80 || bytes[i + k] > 0xBF) return false;
        i += length;
    }
    return true;
}
