/*
 * Checks that Error pairs a code with a message. Codes with a table row get their fixed English
 * text, and codes without one read "N/A". Formatted messages are cut to 99 bytes at a UTF-8
 * character boundary, and the error_messages table ends with a row of code -1.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/error.h"

namespace {

std::string repeat(const std::string& piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

TEST(Error, table_codes_carry_their_english_text) {
    EXPECT_STREQ(Error(2).what(), "wrong device handle");
    EXPECT_STREQ(Error(905).what(), "device contains wrong firmware");
    EXPECT_EQ(Error(104).code(), 104);
}

TEST(Error, codes_without_a_row_read_not_available) {
    for (int code : {-1, 0, 1, 14, 999}) {
        const Error e(code);
        EXPECT_STREQ(e.what(), "N/A") << code;
        EXPECT_EQ(e.code(), code);
    }
}

TEST(Error, long_messages_are_cut_to_99_bytes) {
    const std::string ascii(150, 'x');
    EXPECT_EQ(std::string(Error(7, "%s", ascii.c_str()).what()), ascii.substr(0, 99));
}

// Each "č" is two bytes, so 49 of them make 98 bytes, and the 50th would need bytes 99 and 100.
TEST(Error, long_messages_are_cut_at_a_character_boundary) {
    // 60 two-byte characters: 49 whole ones fit in 99 bytes.
    const std::string czech = repeat("č", 60);
    EXPECT_EQ(std::string(Error(7, "%s", czech.c_str()).what()), repeat("č", 49));
    // A three-byte character straddling byte 99 is dropped whole.
    const std::string mixed = std::string(97, 'a') + "€b";
    // The 97 'a' bytes fill bytes 0 to 96, and the three-byte "€" would end past byte 98, so it is
    // dropped whole.
    EXPECT_EQ(std::string(Error(7, "%s", mixed.c_str()).what()), std::string(97, 'a'));
}

TEST(Error, outside_text_is_kept_literally) {
    // The text passes in through "%s", so the % sequences inside it are copied rather than
    // interpreted.
    const Error e(903, "%s", "cfg/100%s%n");
    EXPECT_STREQ(e.what(), "cfg/100%s%n");
    EXPECT_EQ(e.code(), 903);
}

TEST(Error, copies_keep_message_and_code) {
    const Error original(9, "parameter %d", 42);
    Error copy(2);
    copy = original;
    EXPECT_STREQ(copy.what(), "parameter 42");
    EXPECT_EQ(copy.code(), 9);
}

// The loop counts rows up to the end row of code -1, which carries a null message.
TEST(ErrorTable, holds_45_rows_then_the_end_row) {
    int rows = 0;
    while (error_messages[rows].code != -1) ++rows;
    EXPECT_EQ(rows, 45);
    EXPECT_EQ(error_messages[rows].message, nullptr);
}

} // namespace
