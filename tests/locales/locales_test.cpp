/*
 * Exercises LocalesManager without Qt. Activating a locale swaps current_catalog, and with it the
 * texts of Error and translate_message; destroying the manager resets current_catalog to null and
 * English. Catalogs are embedded .mo images looked up by lower-case file name.
 * activate_language_by_id truncates its numeric id and throws Error 12 when no locale has it. The
 * Czech catalog must cover every error text, descriptor label and built-in text within
 * Windows-1250 limits.
 */
#include "core/locales.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "core/descriptor_table.h"
#include "core/error.h"
#include "core/translation_resources.h"
#include "platform/codepage.h"

namespace {

// Builds an Error only to read its text, which follows whichever catalog is current when what()
// runs.
std::string error_text_of(int code) { return Error(code).what(); }

TEST(Locales, activating_a_locale_switches_the_texts_and_destroying_the_manager_restores_english) {
    {
        LocalesManager locales;
        locales.find("cs_CZ")->activate();
        EXPECT_EQ(error_text_of(2), "chybný popisovač zařízení");
        locales.find("en_US")->activate();
        EXPECT_EQ(error_text_of(2), "wrong device handle");
        // Left on Czech on purpose, so the checks after the block show that destroying the
        // manager, not an English activation, restores English.
        locales.find("cs_CZ")->activate();
    }
    EXPECT_EQ(current_catalog.load(), nullptr);
    EXPECT_EQ(error_text_of(2), "wrong device handle");
}

TEST(Locales, catalogs_are_compiled_in_under_their_lower_case_file_names) {
    struct Case {
        const char* file;
        bool present;
    };
    // The lookup is exact: an upper-case name, an absent language and the empty name each yield an
    // empty span.
    const Case cases[] = {{"cs_cz.mo", true}, {"en_us.mo", true}, {"cs_CZ.mo", false}, {"de_de.mo", false}, {"", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::span<const unsigned char> image = embedded_catalog(c.file);
        EXPECT_EQ(!image.empty(), c.present);
        if (c.present) {
            EXPECT_NO_THROW(Translations().load_mo(image.data(), image.size()));
        }
    }
}

TEST(Locales, a_derived_manager_hears_each_activation_once_the_catalog_is_current) {
    struct Listening : LocalesManager {
        std::vector<std::string> heard;
        // Records whether current_catalog already points at this locale's catalog when the hook
        // runs, which shows the hook is called only after the switch.
        void activated(Locale& locale) override {
            const bool current = current_catalog.load() == &locale.catalog();
            heard.push_back(std::string(locale.name()) + (current ? " current" : " not current"));
        }
    } locales;
    // Id 0 is cs_CZ, as the listing test shows.
    activate_language_by_id(locales, 0);
    locales.find("en_US")->activate();
    EXPECT_EQ(locales.heard, (std::vector<std::string>{"cs_CZ current", "en_US current"}));
}

TEST(Locales, are_listed_czech_first_with_their_ids) {
    LocalesManager locales;
    std::vector<std::string> listed;
    for (const auto& [name, locale] : locales.locales())
        listed.push_back(name + " " + locale->display_name() + " " + std::to_string(locale->id()));
    EXPECT_EQ(listed, (std::vector<std::string>{"cs_CZ čeština 0", "en_US english 1"}));
}

TEST(Locales, language_by_id_activates_the_first_locale_with_the_truncated_id) {
    struct Case {
        double id;
        const char* name; // null: Error 12
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Ids truncate toward zero, so 1.9 gives 1 and -0.5 gives 0. NaN, both infinities, ±1e300,
    // 2.0, -1.0 and 2147483648, which is past the int range, all raise Error 12.
    const Case cases[] = {
        {0.0, "cs_CZ"}, {1.0, "en_US"}, {1.9, "en_US"}, {-0.5, "cs_CZ"},
        {2.0, nullptr}, {-1.0, nullptr}, {nan, nullptr}, {inf, nullptr}, {-inf, nullptr},
        {1e300, nullptr}, {-1e300, nullptr}, {2147483648.0, nullptr},
    };
    LocalesManager locales;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // Start from the other language, so that a change is visible.
        Locale* before = locales.find(c.name && std::strcmp(c.name, "cs_CZ") == 0 ? "en_US" : "cs_CZ");
        before->activate();
        if (c.name) {
            EXPECT_STREQ(activate_language_by_id(locales, c.id), c.name);
            EXPECT_EQ(current_catalog.load(), &locales.find(c.name)->catalog());
        } else {
            try {
                activate_language_by_id(locales, c.id);
                ADD_FAILURE() << "no error";
            } catch (const Error& e) {
                EXPECT_EQ(e.code(), 12);
            }
            EXPECT_EQ(current_catalog.load(), &before->catalog()) << "the catalog stays";
        }
    }
}

// Every text must reach a Windows-1250 caller whole: at most 99 bytes, no '?'.
void expect_czech(const char* english) {
    SCOPED_TRACE(english);
    const char* czech = translate_message(english);
    EXPECT_STRNE(czech, english) << "not translated";
    EXPECT_LE(std::strlen(czech), 99u);
    char converted[400];
    platform::utf8_to_cp1250(converted, sizeof converted, czech);
    EXPECT_EQ(std::strchr(converted, '?'), nullptr) << czech;
}

TEST(Locales, czech_covers_every_error_text_label_and_text_built_in_code) {
    LocalesManager locales;
    locales.find("cs_CZ")->activate();
    int rows = 0;
    for (const ErrorMessageRow* row = error_messages; row->code != -1; ++row, ++rows) expect_czech(row->message);
    // Counts the rows before the -1 sentinel, so adding or removing an error text must change this
    // number.
    EXPECT_EQ(rows, 45);
    // The descriptor table ends at the first row with a negative param.
    for (const DescriptorRow* row = generic_device_info; row->param >= 0; ++row) expect_czech(row->alnum);
    for (const char* text : {"broken checksum", "unknown exception", "no configuration directory"}) expect_czech(text);
}

} // namespace
