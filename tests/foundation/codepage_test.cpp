#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <string>

#include "core/text.h"
#include "core/utilities.h"

namespace {

struct CodePageCase {
    const char* input;
    size_t size;
    std::string expected;
};

TEST(CodePage, utf8_becomes_windows_1250_with_question_marks_for_the_rest) {
    const CodePageCase cases[] = {
        {"čeština", 100, "\xE8\x65\x9A\x74\x69\x6E\x61"},
        {"€", 100, "\x80"},
        {"日本", 100, "??"},
        {"a\xFF" "b", 100, "a?b"},
        {"ab\xC4", 100, "ab?"},
        {"\xC4", 100, "?"},
        {"\xED\xA0\x80z", 100, "???z"},  // an encoded surrogate is no character
        {"abcdef", 4, "abc"},
        {"abc\xFF", 4, "abc"},  // no room left for the '?'
        {"ab\xFF" "c", 4, "ab?"},
        {"ab\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 3, "ab"},  // invalid bytes after the buffer filled
        {"žluťoučký kůň", 100, "\x9Elu\x9Dou\xE8k\xFD k\xF9\xF2"},
        {"", 100, ""},
    };
    for (const auto& c : cases) {
        char out[101];
        std::memset(out, '#', sizeof out);
        const size_t written = utf8_to_cp1250(out, c.size, c.input);
        EXPECT_EQ(std::string(out), c.expected) << c.input;
        EXPECT_EQ(written, c.expected.size());
        EXPECT_EQ(out[c.size], '#') << "wrote past the destination";
    }
}

TEST(CodePage, a_destination_of_one_byte_gets_only_the_zero) {
    char out[2] = {'#', '#'};
    utf8_to_cp1250(out, 1, "abc");
    EXPECT_EQ(out[0], '\0');
    EXPECT_EQ(out[1], '#');
}

// The rule both the conversion and the core's checks of outside text use.
TEST(CodePage, well_formed_utf8_excludes_overlong_forms_surrogates_and_code_points_past_the_last) {
    const std::pair<std::string, bool> cases[] = {
        {"", true},
        {"ascii", true},
        {"\xC5\xBE", true},                // ž
        {"\xE2\x82\xAC", true},            // €
        {"\xF0\x9F\x98\x80", true},        // U+1F600
        {"\xF4\x8F\xBF\xBF", true},        // U+10FFFF
        {"\xC0\xAF", false},               // overlong '/'
        {"\xE0\x80\xAF", false},           // overlong, three bytes
        {"\xED\xA0\x80", false},           // a surrogate
        {"\xF4\x90\x80\x80", false},       // past U+10FFFF
        {"\xF5\x80\x80\x80", false},
        {"\xC5", false},                   // cut short
        {"a\xE2\x82", false},
        {"\x80", false},                   // a continuation byte alone
        {std::string("a\0b", 3), true},     // a zero byte is a character
    };
    for (const auto& [text, valid] : cases) EXPECT_EQ(is_valid_utf8(text), valid) << ::testing::PrintToString(text);
}

} // namespace
