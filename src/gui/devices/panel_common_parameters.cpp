/*
 * Shows the one common parameter, 280, as a check box. Load and store each build the same
 * one-field list afresh.
 */
#include "gui/devices/panel_common_parameters.h"

#include "gui/devices/parameter_fields.h"

namespace {
constexpr int port_overlap_trim_parameter = 280;
}

PanelCommonParameters::PanelCommonParameters(QWidget* parent) : QWidget(parent) { setupUi(this); }

void PanelCommonParameters::load_parameters(ParameterMap& map) {
    const ParameterField fields[] = {check_field(port_overlap_trim_parameter, port_overlap_trim)};
    load_fields(map, fields);
}

void PanelCommonParameters::store_parameters(ParameterMap& map) {
    const ParameterField fields[] = {check_field(port_overlap_trim_parameter, port_overlap_trim)};
    store_fields(map, fields);
}
