/*
 * Combines the embedded MRV-4x67 delay panel with two averaging fields. The averaging check box is
 * enabled only while the averaging mode is chosen, and this is checked again whenever either mode
 * button toggles.
 */
#include "gui/devices/panel_mrv4367.h"

#include "gui/devices/panel_mrv_delays.h"

namespace {

constexpr int averaging_mode = 130;
constexpr int averaging = 131;

} // namespace

PanelMrv4367::PanelMrv4367() {
    setupUi(this);
    fields_ = {radio_field(averaging_mode, init_no_average, init_use_average), check_field(averaging, use_average)};
    update_enabled();
}

void PanelMrv4367::load_parameters(ParameterMap& map) {
    delays->load_parameters(map);
    load_fields(map, fields_);
}

void PanelMrv4367::store_parameters(ParameterMap& map) {
    delays->store_parameters(map);
    store_fields(map, fields_);
}
