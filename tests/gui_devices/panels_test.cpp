// Every panel class against one table: what loading writes into a map, what
// the widgets show, what a store writes, which widgets a mode enables and the
// focus chain.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLineEdit>

#include "panel_cases.h"

namespace {

template <class Widget>
Widget* child(QWidget* panel, const char* name) {
    auto* widget = panel->findChild<Widget*>(name);
    if (!widget) ADD_FAILURE() << "no " << name;
    return widget;
}

// Ids come out in the map's iteration order, which each row's ids list must match element for
// element.
std::vector<int> ids_of(const ParameterMap& map) {
    std::vector<int> ids;
    for (const auto& [id, record] : map) ids.push_back(id);
    return ids;
}

class Panels : public ::testing::TestWithParam<PanelCase> {
protected:
    // Every test gets a fresh panel from its row's factory, and the unique_ptr deletes it
    // afterwards.
    void SetUp() override { panel.reset(GetParam().make()); }
    std::unique_ptr<QWidget> panel;
};

TEST_P(Panels, an_empty_map_gets_the_ids_with_zero_and_the_widgets_show_zero) {
    const PanelCase& c = GetParam();
    ParameterMap map;
    load_panel(panel.get(), map);
    EXPECT_EQ(ids_of(map), c.ids);
    // Each inserted record must equal Parameter{id, 0.0, "", 0} in full, not just carry a zero
    // number.
    for (const auto& [id, record] : map) EXPECT_EQ(record, (Parameter{id, 0.0, "", 0})) << id;
    for (const auto& box : c.boxes) EXPECT_FALSE(child<QCheckBox>(panel.get(), box.widget)->isChecked());
    for (const auto& pair : c.pairs) {
        EXPECT_TRUE(child<QAbstractButton>(panel.get(), pair.value0)->isChecked()) << pair.value0;
        EXPECT_FALSE(child<QAbstractButton>(panel.get(), pair.value1)->isChecked()) << pair.value1;
    }
    for (const auto& edit : c.edits) EXPECT_EQ(child<QLineEdit>(panel.get(), edit.widget)->text(), "0");
    for (const auto& mode : c.modes)
        for (const char* name : mode.follows) EXPECT_FALSE(child<QWidget>(panel.get(), name)->isEnabled()) << name;
    // Storing the untouched widgets gives the same records; the type stays as loaded.
    ParameterMap stored = map;
    // Storing into a copy of the loaded map means that comparing against the original checks whole
    // records, type included.
    store_panel(panel.get(), stored);
    EXPECT_EQ(stored, map);
}

TEST_P(Panels, unusual_numbers_show_and_store_as_the_rules_say) {
    const PanelCase& c = GetParam();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Value {
        double number;
        const char* text;
    };
    // Edits show six significant digits: 2.1234567 shows as "2.12346" and 1e300 as "1e+300". The
    // stored number must still equal the loaded value exactly, not the rounded text.
    for (const Value value : {Value{0.5, "0.5"}, Value{nan, "nan"}, Value{200, "200"}, Value{2.5, "2.5"},
                              Value{2.1234567, "2.12346"}, Value{1e300, "1e+300"}}) {
        SCOPED_TRACE(value.text);
        ParameterMap map;
        // Every record gets the same nonzero value, text "kept" and type 3; each value here, NaN
        // included, is expected to check the boxes and value-1 buttons.
        for (int id : c.ids) map[id] = {id, value.number, "kept", 3};
        load_panel(panel.get(), map);
        for (const auto& box : c.boxes) EXPECT_TRUE(child<QCheckBox>(panel.get(), box.widget)->isChecked());
        for (const auto& pair : c.pairs) EXPECT_TRUE(child<QAbstractButton>(panel.get(), pair.value1)->isChecked());
        for (const auto& edit : c.edits) EXPECT_EQ(child<QLineEdit>(panel.get(), edit.widget)->text(), value.text);

        // The stored map starts empty, so the store itself must insert every id the row lists.
        ParameterMap stored;
        store_panel(panel.get(), stored);
        EXPECT_EQ(ids_of(stored), c.ids);
        for (const auto& box : c.boxes) EXPECT_EQ(stored[box.id].num, 1.0);
        for (const auto& pair : c.pairs) EXPECT_EQ(stored[pair.id].num, 1.0);
        for (const auto& edit : c.edits) {
            const double number = stored[edit.id].num;
            // NaN never equals itself, so a NaN is matched with isnan on both sides.
            EXPECT_TRUE(number == value.number || (std::isnan(number) && std::isnan(value.number))) << edit.widget;
        }
    }
}

TEST_P(Panels, the_mode_buttons_enable_exactly_their_widgets) {
    const PanelCase& c = GetParam();
    ParameterMap map;
    load_panel(panel.get(), map);
    panel->show();
    for (const auto& mode : c.modes) {
        // Switching on, off and on again checks that the enabled state follows each click rather
        // than only the first one, while always-enabled widgets stay on throughout.
        for (bool on : {true, false, true}) {
            child<QAbstractButton>(panel.get(), on ? mode.value1 : mode.value0)->click();
            for (const char* name : mode.follows)
                EXPECT_EQ(child<QWidget>(panel.get(), name)->isEnabled(), on) << name;
            for (const char* name : c.always_enabled) EXPECT_TRUE(child<QWidget>(panel.get(), name)->isEnabled()) << name;
        }
    }
}

TEST_P(Panels, the_focus_chain_follows_the_tab_order) {
    const PanelCase& c = GetParam();
    std::vector<std::string> chain;
    // The walk goes round the chain from the panel back to itself and keeps only names listed in
    // tab_order, so other widgets in between are ignored and only their relative order is
    // compared.
    for (QWidget* w = panel->nextInFocusChain(); w && w != panel.get(); w = w->nextInFocusChain())
        for (const char* name : c.tab_order)
            if (w->objectName() == name) chain.push_back(name);
    EXPECT_EQ(chain, std::vector<std::string>(c.tab_order.begin(), c.tab_order.end()));
}

// The generator names each instance after its class, giving test names such as
// EveryClass/Panels.the_focus_chain_follows_the_tab_order/PanelMrh4552.
INSTANTIATE_TEST_SUITE_P(EveryClass, Panels, ::testing::ValuesIn(panel_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DelayEdits, typed_delays_and_emptied_edits_store_what_they_show) {
    // Only rows with edits take part, and each of those has at least two.
    for (const PanelCase& c : panel_cases()) {
        if (c.edits.empty()) continue;
        SCOPED_TRACE(c.name);
        std::unique_ptr<QWidget> panel(c.make());
        ParameterMap map;
        // Loading 1.0 makes both edits start non-empty, so typing and deleting each visibly change
        // them.
        for (int id : c.ids) map[id] = {id, 1.0, "", 1};
        load_panel(panel.get(), map);
        auto* first = child<QLineEdit>(panel.get(), c.edits[0].widget);
        auto* second = child<QLineEdit>(panel.get(), c.edits[1].widget);
        // Selecting all before insert replaces the text, so the first edit holds exactly "42"; the
        // second is emptied by del and must store 0.
        first->selectAll();
        first->insert("42");
        second->selectAll();
        second->del();
        ParameterMap stored;
        store_panel(panel.get(), stored);
        EXPECT_EQ(stored[c.edits[0].id].num, 42.0);
        EXPECT_EQ(stored[c.edits[1].id].num, 0.0);
    }
}

TEST(MrhPanels, one_port_set_to_output_leaves_the_others_alone) {
    for (const PanelCase& c : panel_cases()) {
        // MRH rows are picked by the "PanelMrh" name prefix.
        if (std::string(c.name).rfind("PanelMrh", 0) != 0) continue;
        SCOPED_TRACE(c.name);
        // The pair list includes the id 50 mode pair, so clicking init_use_parameters is checked
        // the same way: only id 50 must then store 1.
        for (const auto& port : c.pairs) {
            // Each port gets a fresh panel so that earlier clicks cannot carry over.
            std::unique_ptr<QWidget> panel(c.make());
            ParameterMap map;
            load_panel(panel.get(), map);
            child<QAbstractButton>(panel.get(), port.value1)->click();
            ParameterMap stored;
            store_panel(panel.get(), stored);
            for (const auto& other : c.pairs) EXPECT_EQ(stored[other.id].num, other.id == port.id ? 1.0 : 0.0);
        }
    }
}

TEST(Mrv4367Panel, keeping_the_averaging_disables_the_box_without_clearing_it) {
    for (const PanelCase& c : panel_cases()) {
        if (std::string(c.name) != "PanelMrv4367") continue;
        std::unique_ptr<QWidget> panel(c.make());
        ParameterMap map;
        // Both 130 and 131 are loaded as 1, so averaging starts on and the use_average box starts
        // checked.
        map[130] = {130, 1.0, "", 1};
        map[131] = {131, 1.0, "", 1};
        load_panel(panel.get(), map);
        // Turning averaging off must disable the box but keep it checked, so 130 stores 0 while
        // 131 still stores 1.
        child<QAbstractButton>(panel.get(), "init_no_average")->click();
        EXPECT_FALSE(child<QWidget>(panel.get(), "use_average")->isEnabled());
        ParameterMap stored;
        store_panel(panel.get(), stored);
        EXPECT_EQ(stored[130].num, 0.0);
        EXPECT_EQ(stored[131].num, 1.0);
    }
}

} // namespace
