/*
 * Tests the formatting, hex and bounded UTF-8 copy helpers.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/text.h"
#include "core/utilities.h"

namespace {

TEST(PrintfToString, formats_texts_of_any_length) {
    const std::string long_text(250, 'q');
    EXPECT_EQ(printf_to_string("%s", long_text.c_str()), long_text);
    EXPECT_EQ(printf_to_string("%s|%d", long_text.c_str(), 7), long_text + "|7");
    EXPECT_EQ(printf_to_string("%d-%s", 42, "x"), "42-x");
    EXPECT_EQ(printf_to_string("%s", ""), "");
    EXPECT_EQ(printf_to_string("%s", std::string(100, 'z').c_str()), std::string(100, 'z'));
}

TEST(HexPair, upper_case_digits_give_their_byte) {
    // "3F" is 3 × 16 + 15 = 63, and "A0" is 10 × 16 = 160.
    EXPECT_EQ(hex_pair_to_byte("3F"), 63);
    EXPECT_EQ(hex_pair_to_byte("A0"), 160);
    EXPECT_EQ(hex_pair_to_byte("00"), 0);
    EXPECT_EQ(hex_pair_to_byte("FF"), 255);
}

TEST(BoundedCopy, cuts_at_a_character_boundary_and_never_overruns) {
    char out[101];
    out[100] = '#';
    const std::string text(300, 'w');
    // A 100-byte buffer takes 99 characters and the zero; out[100] lies outside it and keeps its
    // '#'.
    EXPECT_EQ(copy_utf8_bounded(out, 100, text.c_str()), 99u);
    EXPECT_EQ(std::string(out), text.substr(0, 99));
    EXPECT_EQ(out[100], '#');

    const std::string accented = std::string(98, 'a') + "áb";
    // The two-byte "á" would take bytes 98 and 99 and leave no room for the zero, so the copy
    // stops after the 98 'a's rather than split it.
    copy_utf8_bounded(out, 100, accented.c_str());
    EXPECT_EQ(std::string(out), std::string(98, 'a'));

    // A null text gives an empty string.
    copy_utf8_bounded(out, 100, nullptr);
    EXPECT_EQ(std::string(out), "");
}

} // namespace
