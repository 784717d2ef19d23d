#pragma once
// Small shared services: formatting, hex digits, starting programs, code pages.
#include <cstdarg>
#include <cstddef>
#include <string>
#include <vector>

// printf-style formatting of any length.
std::string printf_to_string(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string vprintf_to_string(const char* format, va_list arguments) __attribute__((format(printf, 1, 0)));

// Value of two upper-case hexadecimal digits, text[0] the high nibble.
unsigned char hex_pair_to_byte(const char* text);

// Starts program (no shell: arguments arrive as given) and does not wait for it.
bool start_process_with_arguments(const char* program, const std::vector<std::string>& arguments);
bool start_process(const char* program);

// Windows-1250 copy of a UTF-8 text, at most size - 1 bytes and a zero.
size_t utf8_to_cp1250(char* destination, size_t size, const char* text);
