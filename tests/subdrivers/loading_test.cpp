// Which file serves a family, and what the master does when it cannot be used.
#include <dlfcn.h>

#include <algorithm>

#include "api/subdriver_family.h"
#include "devices/families.h"
#include "subdriver_fixture.h"
#include "zorek_lyn36.h"

namespace {

// The first matching prefix wins: "WENO-8612" gives "WENO-86" and "WENO-8257" gives "WENO-82". A
// type that equals a prefix ("WENO-9") matches it. "WENO-8" and "mrv-4267" match none and stand
// alone.
TEST(SubdriverFamily, a_type_belongs_to_the_first_prefix_it_begins_with) {
    const struct {
        const char* type;
        const char* family;
    } cases[] = {
        {"MRV-4267CL", "MRV-4"}, {"MRV-4657AL", "MRV-4"}, {"MRH-4301", "MRH-4"},   {"MRK-4959", "MRK-4"},
        {"WENO-8612", "WENO-86"}, {"WENO-8257", "WENO-82"}, {"WENO-9322", "WENO-9"}, {"WENO-9", "WENO-9"},
        // No prefix: the type is its own family (case counts).
        {"FAKE-1", "FAKE-1"}, {"MRV-3", "MRV-3"}, {"mrv-4267", "mrv-4267"}, {"WENO-8", "WENO-8"}, {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(subdriver_family(c.type), c.family) << c.type;
}

// Each model's type_name in the families table must map back to its family's subdriver_prefix.
TEST(SubdriverFamily, every_model_of_a_family_belongs_to_its_prefix) {
    for (const FamilyDescriptor* family : device_families)
        for (const ModelRow& row : family->models)
            EXPECT_EQ(subdriver_family(row.type_name), family->subdriver_prefix) << row.type_name;
}

using Loading = SubdriverTest;

// Lines of texts that mention family, in order.
std::vector<std::string> lines_of(const std::vector<std::string>& texts, const std::string& family) {
    std::vector<std::string> found;
    // Only the exact loading line and reason lines starting "subdrv FAMILY: " count; the colon
    // keeps one family's lines from matching another's.
    for (const std::string& text : texts)
        if (text == "loading subdrv " + family || text.starts_with("subdrv " + family + ": ")) found.push_back(text);
    return found;
}

// FAKE-6 is told to answer library_slave with null before the first open, and that first open is
// what scans every family.
TEST_F(Loading, each_family_is_tried_once_with_its_status_and_reason) {
    recording("FAKE-6").null_context = true;
    unsigned int handle = 0;
    ASSERT_EQ(Zk_Init_Driver(&handle, "two"), 0);
    const auto texts = log_texts();

    // file absent; not a library; without library_slave; library_slave null;
    // present only in the working directory: the master serves the family.
    const struct {
        const char* family;
        const char* status;
        const char* reason; // "" none; otherwise the start of the reason
    } cases[] = {
        {"FAKE-1", "ok", ""},
        {"FAKE-2", "not loaded", ""},
        {"FAKE-3", "not loaded", "subdrv FAKE-3: " ZK_RECORDING_DIRECTORY "/libzorek_lyn36_FAKE-3.so: "},
        {"FAKE-4", "not loaded", "subdrv FAKE-4: library_slave"},
        {"FAKE-5", "ok", ""},
        {"FAKE-6", "not loaded", "subdrv FAKE-6: no context"},
        {"FAKE-7", "ok", ""},
        {"FAKE-8", "not loaded", ""},
        {"MRV-4", "not loaded", ""},
        {"WENO-82", "not loaded", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.family);
        const std::string loading = std::string("loading subdrv ") + c.family;
        auto at = std::find(texts.begin(), texts.end(), loading);
        ASSERT_NE(at, texts.end());
        EXPECT_EQ(std::count(texts.begin(), texts.end(), loading), 1);
        ++at;
        // With a reason, exactly one reason line must sit between the loading line and the status
        // line. Without one, lines_of must find only the loading line.
        if (*c.reason) {
            ASSERT_NE(at, texts.end());
            EXPECT_TRUE(at->starts_with(c.reason)) << *at;
            EXPECT_EQ(lines_of(texts, c.family).size(), 2u);
            ++at;
        } else {
            EXPECT_EQ(lines_of(texts, c.family).size(), 1u);
        }
        ASSERT_NE(at, texts.end());
        EXPECT_EQ(*at, std::string("status: ") + c.status);
        // loaded() must agree with the logged status.
        EXPECT_EQ(context().subdrivers.at(c.family)->loaded(), std::string(c.status) == "ok");
    }
    // Each "loading" line has its status line: one pair per family tried.
    const auto count_of = [&](const std::string& prefix) {
        return std::count_if(texts.begin(), texts.end(), [&](const std::string& t) { return t.starts_with(prefix); });
    };
    EXPECT_EQ(count_of("loading subdrv "), count_of("status: "));
    // One loading line per entry in the map means every family in it was tried, and each only
    // once.
    EXPECT_EQ(static_cast<size_t>(count_of("loading subdrv ")), context().subdrivers.size());

    // The planted file was never loaded, the null copy was asked and let go.
    EXPECT_EQ(dlopen(planted_subdriver().c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
    // FAKE-6 was given 6000 although it answered null. FAKE-4's base stays at -1 because that
    // variant exposes no library_slave to set it.
    EXPECT_EQ(recording("FAKE-6").handle_base, 6000);
    EXPECT_EQ(recording("FAKE-4").handle_base, -1);
}

// These aliases open on the master: handles below 1000 and no sub-driver handle recorded. FAKE-6
// gets no calls at all.
TEST_F(Loading, families_that_are_not_loaded_are_served_by_the_master) {
    recording("FAKE-6").null_context = true;
    for (const char* alias : {"two", "three", "four", "six", "eight"}) {
        unsigned int handle = 0xFFFF;
        ASSERT_EQ(Zk_Init_Driver(&handle, alias), 0) << alias;
        EXPECT_LT(handle, 1000u) << alias;
        EXPECT_EQ(context().recorded_subdriver_handles(), 0u) << alias;
    }
    EXPECT_TRUE(recording("FAKE-6").take().empty());
    // The master's own device is open under that handle.
    unsigned int handle = 0;
    ASSERT_EQ(Zk_Init_Driver(&handle, "six"), 0);
    EXPECT_EQ(Zk_Close_Driver(handle), 0);
    // The second close of the master's device fails with 1050, as it does for a handle already
    // closed.
    EXPECT_EQ(Zk_Close_Driver(handle), 1050);
}

TEST_F(Loading, bases_follow_the_known_type_order_and_families_are_tried_once) {
    ASSERT_EQ(context().library.known_type(0).type_name(), std::string("FAKE-1"));
    unsigned int handle = 0;
    const char* const one = "one";
    ASSERT_EQ(Zk_Init_Driver(&handle, one), 0);
    EXPECT_EQ(handle, 1000u);
    const char* const no_text = nullptr;
    // Loading first gives the copy the language (null text, unsaved), then Zk_Init_Driver with the
    // test's own handle and alias pointers.
    EXPECT_EQ(recording("FAKE-1").take(),
              (std::vector<std::string>{recorded_call("Zk_Set_Parameters", std::make_tuple(0u, 350u, 0.0, no_text, 1, 0)),
                                        recorded_call("Zk_Init_Driver", std::make_tuple(&handle, one))}));
    EXPECT_EQ(recording("FAKE-1").handle_base, 1000);
    EXPECT_EQ(recording("FAKE-5").handle_base, 5000);
    EXPECT_EQ(recording("FAKE-7").handle_base, 7000);
    ASSERT_EQ(Zk_Init_Driver(&handle, "five"), 0);
    EXPECT_EQ(handle, 5000u);
    // Two handles are recorded, 1000 and 5000.
    EXPECT_EQ(context().recorded_subdriver_handles(), 2u);

    const auto loading_lines = log_lines_with("loading subdrv ");
    ASSERT_EQ(Zk_Init_Driver(&handle, "two"), 0);
    // Opening another alias does not rescan: no new loading lines appear.
    EXPECT_EQ(log_lines_with("loading subdrv "), loading_lines);
}

// The copies load at the first open, after the program chose its language:
// each is given that language as it loads, unsaved, before any call of its own.
TEST_F(Loading, copies_loaded_after_the_language_was_chosen_speak_it) {
    // The language is chosen before any open, so loading hands 1.0 to each copy as its first call,
    // once.
    ASSERT_EQ(Zk_Set_Parameters(0, 350, 1.0, nullptr, 1, 0), 0);
    unsigned int handle = 0;
    ASSERT_EQ(Zk_Init_Driver(&handle, "five"), 0);
    const char* const no_text = nullptr;
    const std::string english = recorded_call("Zk_Set_Parameters", std::make_tuple(0u, 350u, 1.0, no_text, 1, 0));
    for (const char* family : {"FAKE-1", "FAKE-5", "FAKE-7"}) {
        const std::vector<std::string> calls = recording(family).take();
        ASSERT_FALSE(calls.empty()) << family;
        EXPECT_EQ(calls.front(), english) << family;
        EXPECT_EQ(std::count(calls.begin(), calls.end(), english), 1) << family;
        EXPECT_EQ(log_lines_with(std::string("subdrv ") + family + ": language not taken"), 0u) << family;
    }
}

TEST_F(Loading, a_copy_that_refuses_the_language_is_named_in_the_log_and_still_serves) {
    // FAKE-1 refuses the language with 33012. The open still succeeds with the copy's handle, and
    // the code appears in one log line.
    recording("FAKE-1").results["Zk_Set_Parameters"] = 33012;
    unsigned int handle = 0;
    ASSERT_EQ(Zk_Init_Driver(&handle, "one"), 0);
    EXPECT_EQ(handle, 1000u);
    EXPECT_EQ(log_lines_with("subdrv FAKE-1: language not taken (33012)"), 1u);
}

TEST_F(Loading, an_unknown_alias_tries_no_family) {
    unsigned int handle = 0;
    // An unknown alias fails with 23006 before any scan, so subdrivers_scanned stays false.
    EXPECT_EQ(Zk_Init_Driver(&handle, "nobody"), 23006);
    EXPECT_EQ(log_lines_with("loading subdrv "), 0u);
    EXPECT_FALSE(context().subdrivers_scanned);
}

TEST_F(Loading, a_master_turned_sub_driver_tries_no_family_and_forwards_nothing) {
    // Giving the master a base of 2000 makes it hand out 2000 and skip loading sub-drivers
    // altogether.
    ASSERT_NE(library_slave(2000), nullptr);
    unsigned int handle = 0;
    ASSERT_EQ(Zk_Init_Driver(&handle, "one"), 0);
    EXPECT_EQ(handle, 2000u);
    EXPECT_EQ(log_lines_with("loading subdrv "), 0u);
    EXPECT_TRUE(context().subdrivers.empty());
    EXPECT_EQ(recording("FAKE-1").handle_base, -1);
    EXPECT_TRUE(recording("FAKE-1").take().empty());
}

TEST_F(Loading, without_a_directory_no_file_is_loaded) {
    // With no library directory, FAKE-1 is served by the master (handle below 1000) and
    // library_slave is never called.
    context().library_directory.clear();
    unsigned int handle = 0;
    ASSERT_EQ(Zk_Init_Driver(&handle, "one"), 0);
    EXPECT_LT(handle, 1000u);
    EXPECT_EQ(recording("FAKE-1").handle_base, -1);
}

} // namespace
