// The administration program's entry and alias operations over virtual hardware.
#include <functional>

#include "administration_fixture.h"
#include "support/virtual_card_test.h"

namespace {

// Each test starts from the four found entries; the helpers below find entries by the identifiers
// that hardware produces.
class LibraryOperations : public AdministrationTest {
protected:
    void SetUp() override {
        AdministrationTest::SetUp();
        if (HasFatalFailure()) return;
        library().add_found_devices();
        ASSERT_EQ(library().device_entries().size(), 4u);
    }

public:
    ConfiguredDevice& weno_entry() { return entry_of("usb1_0403C250S1"); }
    ConfiguredDevice& unknown_entry() { return entry_of("usb1_0403C257"); }
    // The card identifier is derived from bridge 0x147 and the slot, so slots 1 and 2 are the two
    // MRV-4267AL cards.
    ConfiguredDevice& mrv_entry(int slot) { return entry_of(card_unique_identifier(0x147, slot)); }
};

TEST_F(LibraryOperations, found_devices_become_entries_in_bus_order_with_default_aliases) {
    const std::vector<DeviceView> expected = {
        {weno, weno_entry().unique_identifier, {"WENO-8257_0"}},
        {"USB-dev-unknown", unknown_entry().unique_identifier, {}},
        {mrv, card_unique_identifier(0x147, 1), {"MRV-4267AL_0"}},
        {mrv, card_unique_identifier(0x147, 2), {"MRV-4267AL_1"}},
    };
    EXPECT_EQ(entries(), expected);
    // Ids are handed out from 0 in the order the entries are added.
    EXPECT_EQ(entry_ids(), (std::vector<int>{0, 1, 2, 3}));
    // A default alias starts as the type's parameters.
    EXPECT_EQ(mrv_entry(1).aliases.at("MRV-4267AL_0"), prototype_parameters(mrv));
    EXPECT_EQ(weno_entry().aliases.at("WENO-8257_0"), prototype_parameters(weno));
    EXPECT_EQ(weno_entry().readable_unique_identifier, "sn:S1");
    EXPECT_EQ(weno_entry().serial_number, "S1");
}

TEST_F(LibraryOperations, default_names_count_every_alias_of_every_entry) {
    // Each case changes the aliases in before, picks an entry in target, and names the default
    // alias that entry should get next.
    struct Case {
        const char* name;
        std::function<void(LibraryOperations&)> before;
        std::function<ConfiguredDevice&(LibraryOperations&)> target;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"the first free number", [](LibraryOperations&) {}, [](LibraryOperations& t) -> ConfiguredDevice& {
             // MRV-4267AL_0 and MRV-4267AL_1 are both taken, so slot 2 gets the next free number,
             // _2.
             return t.mrv_entry(2);
         },
         "MRV-4267AL_2"},
        {"_0 again after its deletion",
         [](LibraryOperations& t) { t.mrv_entry(1).remove_alias("MRV-4267AL_0"); },
         [](LibraryOperations& t) -> ConfiguredDevice& { return t.mrv_entry(2); }, "MRV-4267AL_0"},
        {"a name on another device of another type",
         [](LibraryOperations& t) {
             // After these three steps WENO-8257_0 and WENO-8257_1 sit on MRV entries and the WENO
             // entry has none, yet it still gets _2, so names are counted across every entry of
             // every type.
             ASSERT_TRUE(t.library().rename_alias(t.mrv_entry(1), "MRV-4267AL_0", "WENO-8257_1"));
             t.weno_entry().remove_alias("WENO-8257_0");
             t.mrv_entry(2).add_alias("WENO-8257_0");
         },
         [](LibraryOperations& t) -> ConfiguredDevice& { return t.weno_entry(); }, "WENO-8257_2"},
        {"a placeholder's type name", [](LibraryOperations&) {},
         [](LibraryOperations& t) -> ConfiguredDevice& { return t.unknown_entry(); }, "USB-dev-unknown_0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts again from freshly found entries, so changes made by one case do not
        // reach the next.
        library().remove_all_devices();
        library().add_found_devices();
        c.before(*this);
        ConfiguredDevice& target = c.target(*this);
        // make_alias_name only proposes; add_default_alias adds that same name and returns it,
        // after which the proposal moves on.
        EXPECT_EQ(library().make_alias_name(target), c.expected);
        EXPECT_EQ(library().add_default_alias(target), c.expected);
        EXPECT_EQ(target.aliases.count(c.expected), 1u);
        EXPECT_NE(library().make_alias_name(target), c.expected);
    }
}

TEST_F(LibraryOperations, add_alias_adds_missing_defaults_and_keeps_held_values) {
    ConfiguredDevice& card = mrv_entry(1);
    // The test needs two parameter ids: one whose value is changed, and one erased so the alias
    // lacks it.
    const ParameterMap defaults = prototype_parameters(mrv);
    ASSERT_GE(defaults.size(), 2u);
    const int kept_id = defaults.begin()->first;
    const int dropped_id = std::next(defaults.begin())->first;
    ParameterMap& existing = card.aliases["MRV-4267AL_0"];
    existing[kept_id].num = 12345.0;
    existing.erase(dropped_id);

    // Adding a name already present fills in only the missing parameter from the defaults and
    // keeps the changed value.
    card.add_alias("MRV-4267AL_0");
    EXPECT_EQ(existing.size(), defaults.size());
    EXPECT_EQ(existing.at(kept_id).num, 12345.0);
    EXPECT_EQ(existing.at(dropped_id), defaults.at(dropped_id));

    // A new name receives the full set of defaults.
    card.add_alias("fresh");
    EXPECT_EQ(card.aliases.at("fresh"), defaults);
}

TEST_F(LibraryOperations, remove_alias_erases_only_a_present_name) {
    ConfiguredDevice& card = mrv_entry(1);
    // Removing an absent name leaves the existing alias untouched.
    card.remove_alias("absent");
    EXPECT_EQ(view_of(card).aliases, (std::vector<std::string>{"MRV-4267AL_0"}));
    card.remove_alias("MRV-4267AL_0");
    EXPECT_TRUE(card.aliases.empty());
    // An entry without aliases is still an entry.
    EXPECT_EQ(library().device_entries().size(), 4u);
}

TEST_F(LibraryOperations, renames_refuse_empty_used_own_and_absent_names) {
    struct Case {
        const char* name;
        std::string old_name;
        std::string new_name;
        bool renamed;
    };
    const std::vector<Case> cases = {
        {"empty new name", "MRV-4267AL_0", "", false},
        {"a name another device uses", "MRV-4267AL_0", "MRV-4267AL_1", false},
        {"its own name", "MRV-4267AL_0", "MRV-4267AL_0", false},
        {"an absent old name", "never", "new", false},
        {"a free name", "MRV-4267AL_0", "bench card", true},
        // The library lists only names a text output holds whole.
        {"the longest name the interface hands out", "MRV-4267AL_0", std::string(99, 'L'), true},
        {"one byte more", "MRV-4267AL_0", std::string(100, 'L'), false},
        {"two-byte characters one byte too many", "MRV-4267AL_0", std::string(98, 'L') + "\u010D", false},
        {"a control character", "MRV-4267AL_0", "bench\tcard", false},
        {"a zero byte", "MRV-4267AL_0", std::string("bench\0card", 10), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        library().remove_all_devices();
        library().add_found_devices();
        ParameterMap& values = mrv_entry(1).aliases.at("MRV-4267AL_0");
        // A changed value lets the test check that a rename carries the alias's values along
        // unchanged.
        values.begin()->second.num = 777.0;
        const ParameterMap before_values = values;
        const std::vector<DeviceView> before = entries();

        EXPECT_EQ(library().rename_alias(mrv_entry(1), c.old_name, c.new_name), c.renamed);
        if (!c.renamed) {
            // A refused rename leaves every entry exactly as it was.
            EXPECT_EQ(entries(), before);
            continue;
        }
        EXPECT_EQ(view_of(mrv_entry(1)).aliases, (std::vector<std::string>{c.new_name}));
        EXPECT_EQ(mrv_entry(1).aliases.at(c.new_name), before_values);
        // The other card's view matches its earlier view, so a rename touches only its own entry.
        EXPECT_EQ(view_of(mrv_entry(2)), before[3]);
    }
}

TEST_F(LibraryOperations, a_renamed_alias_of_the_longest_length_is_listed_after_a_save_and_a_load) {
    const std::string longest(99, 'L');
    // A 99-byte name survives a save and a load of the per-user scope.
    ASSERT_TRUE(library().rename_alias(mrv_entry(1), "MRV-4267AL_0", longest));
    library().save_configuration(per_user_scope);
    library().load_configuration(per_user_scope);
    EXPECT_EQ(view_of(mrv_entry(1)).aliases, (std::vector<std::string>{longest}));
}

TEST_F(LibraryOperations, adding_found_devices_again_adds_nothing) {
    const std::vector<DeviceView> before = entries();
    // A second scan of the same hardware neither adds entries nor spends ids.
    library().add_found_devices();
    EXPECT_EQ(entries(), before);
    EXPECT_EQ(entry_ids(), (std::vector<int>{0, 1, 2, 3}));
}

TEST_F(LibraryOperations, one_identifier_found_twice_gives_one_entry) {
    // Two of the three found devices share fake_1, so only two FAKE entries are added, taking ids
    // 4 and 5.
    test_hardware.present = {{"fake_1", "F1"}, {"fake_1", "F1"}, {"fake_2", "F2"}};
    library().add_found_devices();
    std::vector<std::string> fakes;
    for (const DeviceView& view : entries())
        if (view.type == "FAKE") fakes.push_back(view.unique_identifier);
    EXPECT_EQ(fakes, (std::vector<std::string>{"fake_1", "fake_2"}));
    EXPECT_EQ(entry_ids(), (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

TEST_F(LibraryOperations, removing_an_entry_keeps_the_others_and_ignores_a_foreign_one) {
    const std::vector<DeviceView> before = entries();
    // An entry that is not held by the library but shares a held identifier is not removed, so
    // removal goes by the object and not by the identifier; a null pointer is ignored too.
    ConfiguredDevice foreign;
    foreign.unique_identifier = mrv_entry(1).unique_identifier;
    library().remove_device(&foreign);
    library().remove_device(nullptr);
    EXPECT_EQ(entries(), before);

    library().remove_device(&unknown_entry());
    EXPECT_EQ(entries(), (std::vector<DeviceView>{before[0], before[2], before[3]}));
    // Ids are not reused: removing entry 1 leaves 0, 2 and 3.
    EXPECT_EQ(entry_ids(), (std::vector<int>{0, 2, 3}));
}

TEST_F(LibraryOperations, ids_continue_after_every_entry_is_removed) {
    library().remove_all_devices();
    EXPECT_TRUE(library().device_entries().empty());
    library().add_found_devices();
    // After every entry is removed, new ids continue from 4.
    EXPECT_EQ(entry_ids(), (std::vector<int>{4, 5, 6, 7}));
    // The names start again: nothing holds them any more.
    EXPECT_EQ(view_of(mrv_entry(1)).aliases, (std::vector<std::string>{"MRV-4267AL_0"}));
}

} // namespace
