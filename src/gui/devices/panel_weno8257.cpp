/*
 * Each delay edit, in form order, gets the validator and the delay id of a range counting down
 * from 5. Then come the initialisation and digital-input choices.
 */
#include "gui/devices/panel_weno8257.h"

#include <QtWidgets/QLineEdit>

#include "core/settling_delay.h"

namespace {

constexpr int initialisation_mode = 0;
constexpr int digital_inputs = 14;
constexpr int narrowest_range = 5; // down to range 0, the widest

} // namespace

PanelWeno8257::PanelWeno8257() {
    setupUi(this);
    int range = narrowest_range;
    for (QLineEdit* edit : delay_edits()) {
        edit->setValidator(&validator_);
        // The first edit takes range 5, the next 4, and so on.
        fields_.push_back(number_field(range_delay_parameter(range--), edit));
    }
    fields_.push_back(radio_field(initialisation_mode, init_use_default, init_use_parameters));
    fields_.push_back(radio_field(digital_inputs, dont_include_di, include_di));
    update_enabled();
}

void PanelWeno8257::update_enabled() {
    for (QLineEdit* edit : delay_edits()) edit->setEnabled(init_use_parameters->isChecked());
}
