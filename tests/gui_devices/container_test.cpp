// The container: literal titles, loads that write no map, stores of only
// the panels' ids; and which panel each known type gets.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <map>
#include <typeinfo>

#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>

#include "api/library_context.h"
#include "core/configured_device.h"
#include "core/generic_device.h"
#include "gui/devices/device_parameters_container.h"
#include "gui/devices/panel_factory.h"
#include "gui/devices/panel_mrh.h"
#include "gui/devices/panel_mrv4367.h"
#include "gui/devices/panel_mrv_delays.h"
#include "gui/devices/panel_no_parameters.h"
#include "gui/devices/panel_weno8257.h"
#include "support/error_code.h"
#include "support/fake_device.h"
#include "support/temporary_directory.h"

namespace {

// A library object in configuration directories of the test's own, with
// our panels registered.
class WithLibrary : public ::testing::Test {
protected:
    // The configuration scopes are set before the library context is installed, so the context
    // built next reads and writes only under this test's temporary directory. The panel factory is
    // registered last; without it, even types with parameters fail with Error 3, as the last test
    // shows.
    void SetUp() override {
        setenv("ZOREK_LYN36_USER_DIR", (directory.path() + "/user").c_str(), 1);
        setenv("ZOREK_LYN36_SYSTEM_DIR", (directory.path() + "/system").c_str(), 1);
        install_library_context(std::make_unique<LibraryContext>());
        GenericDevice::register_parameters_panel_factory(create_panel);
    }
    void TearDown() override {
        // Undoes SetUp in reverse, so the next test starts with no factory and no context.
        GenericDevice::register_parameters_panel_factory(nullptr);
        remove_library_context();
    }
    Lyn36Library& library() { return library_context()->library; }
    // Looks a prototype up by its type name and throws for a name the library does not know, so a
    // misspelt type fails the test instead of dereferencing null.
    GenericDevice& type(const char* name) {
        GenericDevice* prototype = library().find_type(name);
        if (!prototype) throw std::runtime_error(std::string("no type ") + name);
        return *prototype;
    }

    TemporaryDirectory directory;
};

using Container = WithLibrary;

// The aliases carry printf sequences, markup and non-ASCII text. Each must come back unchanged
// before " (type)", and the label must stay plain text so "<b>" is shown and not rendered.
TEST_F(Container, titles_show_alias_and_type_literally) {
    ConfiguredDevice entry;
    entry.type = &type("MRV-4267AL");
    DeviceParametersContainer container;
    for (const char* alias : {"lab1", "měření µ", "%s%n<b>x</b>", "100% (%%)"}) {
        container.set_device(entry, alias);
        EXPECT_EQ(container.alias_name->text(), QString::fromUtf8(alias) + " (MRV-4267AL)");
        EXPECT_EQ(container.alias_name->textFormat(), Qt::PlainText);
    }
    // A second call replaces the panel.
    entry.type = &type("WENO-8257");
    container.set_device(entry, "w");
    EXPECT_EQ(container.alias_name->text(), "w (WENO-8257)");
    EXPECT_NE(dynamic_cast<PanelWeno8257*>(container.device_panel()), nullptr);
    // Panels have no meta-object of their own: findChildren would take any widget.
    int panels = 0;
    // Only direct children are counted. Exactly one panel means the second set_device removed the
    // first panel instead of adding beside it.
    for (QObject* object : container.children()) panels += dynamic_cast<DeviceParametersPanel*>(object) != nullptr;
    EXPECT_EQ(panels, 1);
    // Arguments are put in once: "a%s" is inserted as it stands and not expanded again.
    EXPECT_EQ(format_title("%s (%s)", {"a%s", "b"}), "a%s (b)");
}

// The alias has only ids 0 and 71. Edit rangeN shows id 71 + N, so range1 shows 9 and range5 shows
// id 75. Id 75 is missing from the alias, so range5 falls back to the type's default, formatted
// with at most 6 significant digits. Neither load may write back into the map it was given or into
// the type's own map.
TEST_F(Container, loads_write_no_map_and_missing_ids_show_their_defaults) {
    ConfiguredDevice entry;
    entry.type = &type("MRV-4267AL");
    const ParameterMap defaults = entry.type->parameter_map();
    ParameterMap alias; // a hand-edited alias lacking the rest
    alias[0] = {0, 1.0, "", 1};
    alias[71] = {71, 9.0, "", 1};
    const ParameterMap alias_before = alias;
    DeviceParametersContainer container;
    container.set_device(entry, "a");
    container.load_parameters(alias);
    EXPECT_EQ(container.findChild<QLineEdit*>("range1")->text(), "9");
    EXPECT_EQ(container.findChild<QLineEdit*>("range5")->text(),
              QString::number(defaults.at(75).num, 'g', 6)); // the type's default, not 0
    container.load_parameters(entry.type->parameter_map()); // "Load defaults"
    EXPECT_EQ(alias, alias_before);
    EXPECT_EQ(entry.type->parameter_map(), defaults);
}

// The map starts with ids 14 and 999. The store adds every id the WENO-8257 panel owns, namely 0,
// 71 to 76 and 280, and leaves 999 as it was. After the include_di click, id 14 gets the number 1
// and type 3 instead of 2, and keeps its text. Id 71 was never in the map, so it is stored with
// the type's default.
TEST_F(Container, a_store_writes_only_the_panels_ids_with_the_number_bit) {
    ConfiguredDevice entry;
    entry.type = &type("WENO-8257");
    ParameterMap map;
    map[14] = {14, 0.0, "text", 2};
    map[999] = {999, 5.0, "other", 3};
    DeviceParametersContainer container;
    container.set_device(entry, "a");
    container.load_parameters(map);
    container.findChild<QAbstractButton*>("include_di")->click();
    container.store_parameters(map);
    std::vector<int> ids;
    for (const auto& [id, record] : map) ids.push_back(id);
    EXPECT_EQ(ids, (std::vector<int>{0, 14, 71, 72, 73, 74, 75, 76, 280, 999}));
    EXPECT_EQ(map[14], (Parameter{14, 1.0, "text", 3}));
    EXPECT_EQ(map[999], (Parameter{999, 5.0, "other", 3}));
    for (int id : {0, 71, 76, 280}) EXPECT_TRUE(map[id].type & parameter_has_number) << id;
    EXPECT_EQ(map[71].num, entry.type->parameter_map().at(71).num);
}

// An edit left alone stores the number it loaded: one the type cannot take
// stops the store with Error 11 before any record of the map changes.
TEST_F(Container, a_store_of_a_number_the_type_cannot_take_is_error_11_and_writes_nothing) {
    // Code 0 means the store succeeds. The cases show the limit depends on type and id: 128 is
    // refused for id 75 on MRV-4267AL, but 300 is taken for id 75 on MRV-4267CL. NaN, infinities,
    // DBL_MAX and negatives are refused.
    struct Case {
        const char* type;
        int id;
        double loaded;
        int code;
    } cases[] = {
        {"WENO-8257", 71, NAN, 11},      {"WENO-8257", 76, 300.0, 11},   {"MRV-4267AL", 70, INFINITY, 11},
        {"MRV-4267AL", 75, 128.0, 11},   {"MRV-4267CL", 75, 300.0, 0},   {"MRV-4267CL", 71, -1.0, 11},
        {"MRV-4267CL", 72, DBL_MAX, 11}, {"WENO-8257", 72, 127.0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << ", " << c.id << " := " << c.loaded);
        ConfiguredDevice entry;
        entry.type = &type(c.type);
        ParameterMap map = entry.type->parameter_map();
        // Id 280 starts at 0 and the click below sets it to 1. After a refused store, a 0 at 280
        // therefore shows that no record was written, even one that was valid.
        map[0].num = 1.0;
        map[c.id].num = c.loaded;
        map[280].num = 0.0;
        const ParameterMap before = map;
        DeviceParametersContainer container;
        container.set_device(entry, "a");
        container.load_parameters(map);
        container.findChild<QAbstractButton*>("port_overlap_trim")->click();
        // error_code_of gives the code the lambda throws, and 0 when the store goes through, as
        // the success branch relies on.
        EXPECT_EQ(error_code_of([&] { container.store_parameters(map); }), c.code);
        if (c.code) {
            EXPECT_EQ(map.at(280).num, 0.0) << "nothing stored";
            EXPECT_EQ(map.size(), before.size());
        } else {
            EXPECT_EQ(map.at(280).num, 1.0);
            EXPECT_EQ(map.at(c.id).num, c.loaded);
        }
    }
}

using PanelsByType = WithLibrary;

// Every type the library knows must appear in the table. A new type fails the test through
// ADD_FAILURE instead of being skipped. typeid(*panel) compares the dynamic class, so a subclass
// would not match.
TEST_F(PanelsByType, every_known_type_makes_its_class) {
    const std::map<std::string, const std::type_info*> expected = {
        {"MRV-4257AL", &typeid(PanelNoParameters)}, {"MRV-4257AS", &typeid(PanelNoParameters)},
        {"MRV-4657AL", &typeid(PanelNoParameters)}, {"MRV-4657AS", &typeid(PanelNoParameters)},
        {"MRV-4267AL", &typeid(PanelMrv4x67)},      {"MRV-4267AS", &typeid(PanelMrv4x67)},
        {"MRV-4267EL", &typeid(PanelMrv4x67)},      {"MRV-4667AL", &typeid(PanelMrv4x67)},
        {"MRV-4667AS", &typeid(PanelMrv4x67)},      {"MRV-4667EL", &typeid(PanelMrv4x67)},
        {"MRV-4367AL", &typeid(PanelMrv4367)},      {"MRV-4367AS", &typeid(PanelMrv4367)},
        {"MRV-4267CE", &typeid(PanelMrv4267cx)},    {"MRV-4267CL", &typeid(PanelMrv4267cx)},
        {"MRV-4267CS", &typeid(PanelMrv4267cx)},    {"MRH-4552", &typeid(PanelMrh4552)},
        {"MRH-4553C", &typeid(PanelMrh4553)},       {"MRH-4853C", &typeid(PanelMrh4853)},
        {"MRH-4852", &typeid(PanelNoParameters)},   {"MRK-4959C", &typeid(PanelNoParameters)},
        {"MRK-4959E", &typeid(PanelNoParameters)},  {"MRK-4262C", &typeid(PanelNoParameters)},
        {"MRK-4262E", &typeid(PanelNoParameters)},  {"WENO-8257", &typeid(PanelWeno8257)},
        {"WENO-8257A", &typeid(PanelWeno8257)},     {"WENO-8257E", &typeid(PanelWeno8257)},
        {"WENO-8257CA", &typeid(PanelWeno8257)},    {"WENO-8257CE", &typeid(PanelWeno8257)},
        {"WENO-8257DA", &typeid(PanelWeno8257)},    {"WENO-8257DE", &typeid(PanelWeno8257)},
        {"WENO-8283CA", &typeid(PanelWeno8257)},    {"WENO-8283CE", &typeid(PanelWeno8257)},
        {"WENO-9322", &typeid(PanelNoParameters)},
    };
    // Without this check, an empty library would pass the loop with no checks at all.
    ASSERT_GT(library().known_type_count(), 0);
    for (int i = 0; i < library().known_type_count(); ++i) {
        GenericDevice& prototype = library().known_type(i);
        const auto row = expected.find(prototype.type_name());
        if (row == expected.end()) {
            ADD_FAILURE() << "no expected panel for " << prototype.type_name();
            continue;
        }
        std::unique_ptr<DeviceParametersPanel> panel(prototype.create_parameters_panel());
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(typeid(*panel), *row->second) << prototype.type_name();
        // The panel comes back without a parent, so the caller owns it; here the unique_ptr
        // deletes it.
        EXPECT_EQ(panel->parent(), nullptr);
    }
}

// Placeholder types, a fake device and, once the factory is unregistered, even a type that has a
// panel all give Error 3.
TEST_F(PanelsByType, placeholders_and_types_without_a_panel_are_error_3) {
    for (const char* name : {"PCI-dev-unknown", "USB-dev-unknown"})
        EXPECT_EQ(error_code_of([&] { type(name).create_parameters_panel(); }), 3) << name;
    FakeDevice fake;
    EXPECT_EQ(error_code_of([&] { fake.create_parameters_panel(); }), 3);
    GenericDevice::register_parameters_panel_factory(nullptr);
    EXPECT_EQ(error_code_of([&] { type("MRV-4267AL").create_parameters_panel(); }), 3);
}

} // namespace
