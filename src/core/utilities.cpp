/*
 * Small helpers: printf formatting into a growing std::string, hex pair decoding, starting a
 * detached process, and a code-page conversion handed to the platform.
 */
#include "core/utilities.h"

#include <cstdio>

#include "platform/codepage.h"
#include "platform/process.h"

std::string vprintf_to_string(const char* format, va_list arguments) {
    // Room for 100 characters to start with; vsnprintf gets size + 1 because std::string keeps a
    // writable terminating zero past its size.
    std::string text(100, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        va_list copy;
        // Each attempt formats from a fresh copy, because vsnprintf consumes the va_list it is
        // given.
        va_copy(copy, arguments);
        const int length = std::vsnprintf(text.data(), text.size() + 1, format, copy);
        va_end(copy);
        if (length < 0) {
            // A real formatting error: keep what was written, do not retry.
            text.resize(std::char_traits<char>::length(text.c_str()));
            return text;
        }
        // Example: a 150-character result on the first pass resizes to 150 and retries, and the
        // second pass fits.
        const bool fits = static_cast<size_t>(length) <= text.size();
        text.resize(static_cast<size_t>(length));
        if (fits) return text;
    }
    return text;
}

std::string printf_to_string(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::string text = vprintf_to_string(format, arguments);
    va_end(arguments);
    return text;
}

unsigned char hex_pair_to_byte(const char* text) {
    // Only '0'-'9' and 'A'-'F' decode as intended.
    auto nibble = [](char digit) { return digit <= '9' ? digit - '0' : digit - 'A' + 10; };
    return static_cast<unsigned char>(nibble(text[0]) * 16 + nibble(text[1]));
}

bool start_process_with_arguments(const char* program, const std::vector<std::string>& arguments) {
    if (!program || !*program) return false;
    return platform::spawn_detached(program, arguments);
}

bool start_process(const char* program) { return start_process_with_arguments(program, {}); }

size_t utf8_to_cp1250(char* destination, size_t size, const char* text) {
    return platform::utf8_to_cp1250(destination, size, text);
}
