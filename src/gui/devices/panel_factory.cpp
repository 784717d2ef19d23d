/*
 * Makes a panel from its key by searching a fixed table, whose rows each hold a function that
 * default-constructs one panel type. A null or unknown key gives null.
 */
#include "gui/devices/panel_factory.h"

#include <cstring>

#include "gui/devices/panel_mrh.h"
#include "gui/devices/panel_mrv4367.h"
#include "gui/devices/panel_mrv_delays.h"
#include "gui/devices/panel_no_parameters.h"
#include "gui/devices/panel_weno8257.h"

namespace {

template <class Panel>
DeviceParametersPanel* make_panel() {
    return new Panel;
}

// One key and its maker. Keys are compared with strcmp, so the first row with an equal key wins.
struct PanelRow {
    const char* key;
    DeviceParametersPanel* (*make)();
};

// One row per panel, by the key the families' descriptors use.
constexpr PanelRow panels[] = {
    {"no_parameters", make_panel<PanelNoParameters>},
    {"mrv4267cx", make_panel<PanelMrv4267cx>},
    {"mrv4x67", make_panel<PanelMrv4x67>},
    {"mrv4367", make_panel<PanelMrv4367>},
    {"mrh4552", make_panel<PanelMrh4552>},
    {"mrh4553", make_panel<PanelMrh4553>},
    {"mrh4853", make_panel<PanelMrh4853>},
    {"weno8257", make_panel<PanelWeno8257>},
};

} // namespace

DeviceParametersPanel* create_panel(const char* panel_key) {
    if (!panel_key) return nullptr;
    for (const PanelRow& row : panels)
        if (std::strcmp(row.key, panel_key) == 0) return row.make();
    return nullptr;
}
