/*
 * Builds the table that the panel tests iterate over, one row per panel class. Each row holds a
 * factory, the parameter ids an empty load inserts, and the object names of its check boxes,
 * button pairs, line edits, mode pairs, always-enabled widgets and expected tab order. The MRH
 * rows are generated by mrh() from a list of ports, while the others are written out with shared
 * vectors. load_panel and store_panel dispatch either to the common panel or to the
 * DeviceParametersPanel interface, so a test can treat every row alike.
 */
#include "panel_cases.h"

#include <deque>

#include "gui/devices/panel_common_parameters.h"
#include "gui/devices/panel_mrh.h"
#include "gui/devices/panel_mrv4367.h"
#include "gui/devices/panel_mrv_delays.h"
#include "gui/devices/panel_no_parameters.h"
#include "gui/devices/panel_weno8257.h"

namespace {

// The edits a "use parameters" mode enables on the MRV panels: the seven delay ranges, the same
// widgets mrv_edits binds to ids 70 to 76.
const std::vector<const char*> mrv_delays = {"range0", "range1", "range2", "range3", "range4", "range5", "range6"};
const std::vector<PanelCase::Box> mrv_edits = {{70, "range0"}, {71, "range1"}, {72, "range2"}, {73, "range3"},
                                               {74, "range4"}, {75, "range5"}, {76, "range6"}};
// Expected focus order: range1 to range6 come before range0, and the two mode buttons come last.
const std::vector<const char*> mrv_tabs = {"range1", "range2", "range3", "range4", "range5", "range6",
                                           "range0", "init_use_default", "init_use_parameters"};
// These serve both as the widgets the Weno mode enables and as the start of its tab order.
const std::vector<const char*> weno_delays = {"range_10", "range_5", "range_2", "range_1", "range_05", "range_02"};

// A factory for panels with a default constructor; PanelCommonParameters gets a lambda instead
// because it is built with a null argument.
template <class Panel>
QWidget* make() { return new Panel; }

// The first list is taken by value, so a shared list such as mrv_tabs is copied and extended,
// never changed.
std::vector<const char*> plus(std::vector<const char*> a, const std::vector<const char*>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Each port k gets parameter id 15 + k and a button pair p<k>_in / p<k>_out, both always enabled
// and tabbed in that order; id 50 then adds a mode pair with no widgets following it. For example,
// ports {2, 3, 4, 5} give ids 17, 18, 19, 20 and 50.
PanelCase mrh(const char* name, std::function<QWidget*()> factory, const std::vector<int>& ports) {
    // Fields are positional: boxes, pairs, edits, modes, always_enabled and tab_order start empty
    // and are filled below.
    PanelCase c{name, std::move(factory), {}, {}, {}, {}, {}, {}, {}};
    static std::deque<std::string> names; // the widget names outlive the table; a deque never moves them
    for (int k : ports) {
        c.ids.push_back(15 + k);
        names.push_back("p" + std::to_string(k) + "_in");
        const char* in = names.back().c_str();
        names.push_back("p" + std::to_string(k) + "_out");
        const char* out = names.back().c_str();
        c.pairs.push_back({15 + k, in, out});
        c.always_enabled.push_back(in);
        c.always_enabled.push_back(out);
        c.tab_order.push_back(in);
        c.tab_order.push_back(out);
    }
    c.ids.push_back(50);
    c.pairs.push_back({50, "init_use_default", "init_use_parameters"});
    c.modes.push_back({"init_use_default", "init_use_parameters", {}});
    c.tab_order.push_back("init_use_default");
    c.tab_order.push_back("init_use_parameters");
    return c;
}

} // namespace

// Built once on first call and returned by reference, so the object names held as const char* stay
// valid for the whole run. In PanelMrv4367, for example, id 131 is the use_average box, which is
// enabled only while init_use_average is checked.
const std::vector<PanelCase>& panel_cases() {
    static const std::vector<PanelCase> cases = {
        {"PanelCommonParameters", [] { return new PanelCommonParameters(nullptr); }, {280},
         {{280, "port_overlap_trim"}}, {}, {}, {}, {"port_overlap_trim"}, {}},
        {"PanelNoParameters", make<PanelNoParameters>, {}, {}, {}, {}, {}, {}, {}},
        {"PanelMrv4x67", make<PanelMrv4x67>, {0, 70, 71, 72, 73, 74, 75, 76}, {},
         {{0, "init_use_default", "init_use_parameters"}}, mrv_edits,
         {{"init_use_default", "init_use_parameters", mrv_delays}}, {}, mrv_tabs},
        {"PanelMrv4267cx", make<PanelMrv4267cx>, {0, 70, 71, 72, 73, 74, 75, 76, 252}, {{252, "compatibility"}},
         {{0, "init_use_default", "init_use_parameters"}}, mrv_edits,
         {{"init_use_default", "init_use_parameters", mrv_delays}}, {"compatibility"}, plus(mrv_tabs, {"compatibility"})},
        {"PanelMrv4367", make<PanelMrv4367>, {0, 70, 71, 72, 73, 74, 75, 76, 130, 131}, {{131, "use_average"}},
         {{0, "init_use_default", "init_use_parameters"}, {130, "init_no_average", "init_use_average"}}, mrv_edits,
         {{"init_use_default", "init_use_parameters", mrv_delays}, {"init_no_average", "init_use_average", {"use_average"}}},
         {}, plus(mrv_tabs, {"use_average", "init_use_average", "init_no_average"})},
        mrh("PanelMrh4552", make<PanelMrh4552>, {0, 1, 2, 3}),
        mrh("PanelMrh4553", make<PanelMrh4553>, {0, 1, 2, 3, 4, 5}),
        mrh("PanelMrh4853", make<PanelMrh4853>, {2, 3, 4, 5}),
        {"PanelWeno8257", make<PanelWeno8257>, {0, 14, 71, 72, 73, 74, 75, 76}, {},
         {{0, "init_use_default", "init_use_parameters"}, {14, "dont_include_di", "include_di"}},
         {{71, "range_10"}, {72, "range_5"}, {73, "range_2"}, {74, "range_1"}, {75, "range_05"}, {76, "range_02"}},
         {{"init_use_default", "init_use_parameters", weno_delays}}, {"include_di", "dont_include_di"},
         plus(weno_delays, {"init_use_default", "init_use_parameters", "include_di", "dont_include_di"})},
    };
    return cases;
}

void load_panel(QWidget* panel, ParameterMap& map) {
    // The common panel is tried first; any other panel must derive from DeviceParametersPanel, or
    // the cast to a reference throws std::bad_cast.
    if (auto* common = dynamic_cast<PanelCommonParameters*>(panel)) common->load_parameters(map);
    else dynamic_cast<DeviceParametersPanel&>(*panel).load_parameters(map);
}

// Dispatches the same way as load_panel.
void store_panel(QWidget* panel, ParameterMap& map) {
    if (auto* common = dynamic_cast<PanelCommonParameters*>(panel)) common->store_parameters(map);
    else dynamic_cast<DeviceParametersPanel&>(*panel).store_parameters(map);
}
