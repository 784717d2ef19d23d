/*
 * Tests Translations, the message catalog loaded from a gettext MO image, and the process-wide
 * current_catalog that Error texts and decode_error consult. Images come from catalog files in
 * native and big-endian byte order. Damaged copies patch 32-bit fields in place: the string count
 * at offset 8, the source table offset at 12 and the translation table offset at 16. Each table
 * holds an 8-byte length and offset per entry.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/last_error.h"
#include "core/translations.h"
#include "test_files.h"
#include "zorek_lyn36.h"

namespace {

std::vector<unsigned char> native_image() { return read_file_bytes(ZK_CATALOG_NATIVE); }

// Loads an exact-size copy, so any read past the end is an overrun.
void load_copy(Translations& catalog, const std::vector<unsigned char>& bytes) {
    std::vector<unsigned char> exact(bytes);
    exact.shrink_to_fit();
    catalog.load_mo(exact.data(), exact.size());
}

void put_u32(std::vector<unsigned char>& image, size_t offset, uint32_t value) {
    // memcpy writes in host order and avoids an unaligned store at an arbitrary offset.
    std::memcpy(image.data() + offset, &value, 4);
}

uint32_t get_u32(const std::vector<unsigned char>& image, size_t offset) {
    uint32_t value;
    std::memcpy(&value, image.data() + offset, 4);
    return value;
}

TEST(Catalog, without_a_current_catalog_texts_come_back_unchanged) {
    // No catalog is current until one calls make_current, so a message comes back as the very same
    // pointer.
    ASSERT_EQ(current_catalog.load(), nullptr);
    const char* text = "wrong name";
    EXPECT_EQ(translate_message(text), text);
}

TEST(Catalog, both_byte_orders_give_the_same_pairs) {
    Translations native, big;
    load_copy(native, native_image());
    load_copy(big, read_file_bytes(ZK_CATALOG_BIG));
    // More than three pairs, so the cases below that patch entries 1 and 2 touch real entries.
    ASSERT_GT(native.size(), 3u);
    EXPECT_EQ(native.size(), big.size());
    for (const char* text : {"wrong device handle", "wrong name", "Wrong name", "acquisition is running"})
        EXPECT_STREQ(native.translate(text), big.translate(text)) << text;
    EXPECT_STREQ(native.translate("wrong name"), "špatné jméno");
}

TEST(Catalog, lookup_is_exact_and_follows_the_fallback) {
    Translations fallback, catalog;
    load_copy(fallback, native_image());
    catalog.set_fallback(&fallback);
    // The catalog holds nothing itself; each hit comes from the fallback. Matching is exact, so
    // case matters and a trailing blank finds nothing.
    EXPECT_STREQ(catalog.translate("wrong name"), "špatné jméno");
    EXPECT_STREQ(catalog.translate("Wrong name"), "Špatné jméno (velké)");
    const char* unknown = "wrong name ";
    EXPECT_EQ(catalog.translate(unknown), unknown);
}

TEST(Catalog, empty_and_null_texts_translate_to_themselves) {
    Translations catalog;
    load_copy(catalog, native_image());
    const char* empty = "";
    EXPECT_EQ(catalog.translate(empty), empty);
    EXPECT_EQ(catalog.translate(nullptr), nullptr);
}

TEST(Catalog, the_current_catalog_translates_errors_and_their_decoding) {
    {
        Translations catalog;
        load_copy(catalog, native_image());
        catalog.make_current();
        const Error e(2);
        EXPECT_STREQ(e.what(), "špatný identifikátor zařízení");

        LastErrorRecord record;
        char function[ZK_TEXT_SIZE], message[ZK_TEXT_SIZE];
        // 13002 splits into call 13, Zk_Get_DeviceName, and error 2, the same text that Error(2)
        // carries.
        decode_error(record, 13002, function, message, ZK_TEXT_SIZE);
        EXPECT_STREQ(function, "Zk_Get_DeviceName");
        // Windows-1250: š=9A, p a t n, ý=FD ...
        EXPECT_EQ(std::string(message), "\x9Apatn\xFD identifik\xE1tor za\xF8\xEDzen\xED");
    }
    // Destroying the current catalog brings back English.
    EXPECT_EQ(current_catalog.load(), nullptr);
    // The catalog's destruction cleared current_catalog, so Error(2) reads in English again.
    EXPECT_STREQ(Error(2).what(), "wrong device handle");
}

TEST(Catalog, an_image_without_strings_leaves_the_catalog_empty) {
    std::vector<unsigned char> image = native_image();
    // A count of 0 at offset 8 means no entry is read, whatever the tables hold.
    put_u32(image, 8, 0);
    Translations catalog;
    load_copy(catalog, image);
    EXPECT_EQ(catalog.size(), 0u);
}

struct DamageCase {
    const char* name;
    void (*damage)(std::vector<unsigned char>&);
    const char* expected;
};

// Three bytes cannot hold the magic. A 20-byte image keeps the header, but its tables lie past the
// end. A table at size - 8 has room for one entry only. 0x20000001 entries of 8 bytes need
// 0x100000008 bytes, which wraps to 8 in 32 bits. A length of 0xFFFFFFF0 at offset 0x20 wraps to
// 0x10. A one-byte string at size - 1 leaves no byte for the zero after it.
const DamageCase damage_cases[] = {
    {"three bytes", [](std::vector<unsigned char>& i) { i.resize(3); }, "unknown magic number"},
    {"bad magic", [](std::vector<unsigned char>& i) { put_u32(i, 0, 0x12345678); }, "unknown magic number"},
    {"magic only", [](std::vector<unsigned char>& i) { i.resize(20); }, "wrong address"},
    {"table at size - 8",
     [](std::vector<unsigned char>& i) { put_u32(i, 12, static_cast<uint32_t>(i.size() - 8)); }, "wrong address"},
    {"count whose 8N wraps",
     [](std::vector<unsigned char>& i) { put_u32(i, 8, 0x20000001); }, "wrong address"},
    {"string whose offset + length wraps",
     [](std::vector<unsigned char>& i) {
         // Entry 1 of the source table starts 8 bytes in: its length is at +8 and its offset at
         // +12.
         const uint32_t sources = get_u32(i, 12);
         put_u32(i, sources + 8, 0xFFFFFFF0);   // length of entry 1
         put_u32(i, sources + 12, 0x20);        // its offset
     },
     "wrong address"},
    {"string ending at the last byte",
     [](std::vector<unsigned char>& i) {
         // Translation entry 1 gets length 1 at the last byte's offset, so the string ends exactly
         // at the end of the image.
         const uint32_t translations = get_u32(i, 16);
         put_u32(i, translations + 8, 1);
         put_u32(i, translations + 12, static_cast<uint32_t>(i.size() - 1));
     },
     "wrong address"},
};

TEST(Catalog, damaged_images_fail_without_reading_outside) {
    for (const auto& c : damage_cases) {
        std::vector<unsigned char> image = native_image();
        c.damage(image);
        Translations catalog;
        // Each case loads an exact-size copy, so an overrun shows under a memory checker; a load
        // that returns without throwing fails the case.
        try {
            load_copy(catalog, image);
            ADD_FAILURE() << c.name << ": loaded";
        } catch (const MoParserError& e) {
            EXPECT_STREQ(e.what(), c.expected) << c.name;
        }
    }
}

TEST(Catalog, pairs_read_before_a_damaged_entry_stay) {
    std::vector<unsigned char> image = native_image();
    const uint32_t sources = get_u32(image, 12);
    // Entry 2's offset sits at sources + 8 × 2 + 4; entries 0 and 1 load before the throw, and
    // they stay.
    put_u32(image, sources + 8 * 2 + 4, 0xFFFFFF00);  // entry 2's offset
    Translations catalog;
    EXPECT_THROW(load_copy(catalog, image), MoParserErrorFormat);
    EXPECT_EQ(catalog.size(), 2u);
}

} // namespace
