#include "gui/devices/panel_weno8257.h"

#include <QtWidgets/QLineEdit>

namespace {

constexpr int initialisation_mode = 0;
constexpr int digital_inputs = 14;
constexpr int narrowest_range_delay = 76; // down to 71, the widest

} // namespace

PanelWeno8257::PanelWeno8257() {
    setupUi(this);
    int id = narrowest_range_delay;
    for (QLineEdit* edit : delay_edits()) {
        edit->setValidator(&validator_);
        fields_.push_back(number_field(id--, edit));
    }
    fields_.push_back(radio_field(initialisation_mode, init_use_default, init_use_parameters));
    fields_.push_back(radio_field(digital_inputs, dont_include_di, include_di));
    update_enabled();
}

void PanelWeno8257::update_enabled() {
    for (QLineEdit* edit : delay_edits()) edit->setEnabled(init_use_parameters->isChecked());
}
