/*
 * Sets up the two MRV delay panels from shared templates over their forms. Each form's seven range
 * edits share one validator and become number fields in the order of delay_parameters. They are
 * enabled only while the initialisation mode uses parameters. The 4267cx also gets its
 * compatibility check box.
 */
#include "gui/devices/panel_mrv_delays.h"

#include <QtWidgets/QLineEdit>

#include "core/settling_delay.h"

namespace {

constexpr int initialisation_mode = 0;
constexpr int compatibility_mode = 252;

// The seven delay edits by id: the multiplexer's, then ranges 0 to 5.
template <class Form>
std::vector<QLineEdit*> delay_edits(Form& form) {
    return {form.range0, form.range1, form.range2, form.range3, form.range4, form.range5, form.range6};
}

template <class Form>
std::vector<ParameterField> delay_fields(Form& form) {
    std::vector<ParameterField> fields;
    const std::vector<QLineEdit*> edits = delay_edits(form);
    // delay_parameters is asked for the count less one, 6 for seven edits. Its ids are indexed per
    // edit, so it must give at least seven.
    const std::vector<int> ids = delay_parameters(static_cast<int>(edits.size()) - 1);
    for (size_t k = 0; k < edits.size(); ++k) fields.push_back(number_field(ids[k], edits[k]));
    return fields;
}

template <class Form>
void set_up_delays(Form& form, QValidator& validator) {
    for (QLineEdit* edit : delay_edits(form)) edit->setValidator(&validator);
}

template <class Form>
void enable_delays(Form& form) {
    for (QLineEdit* edit : delay_edits(form)) edit->setEnabled(form.init_use_parameters->isChecked());
}

} // namespace

PanelMrv4267cx::PanelMrv4267cx() {
    setupUi(this);
    set_up_delays(*this, validator_);
    fields_ = delay_fields(*this);
    fields_.push_back(check_field(compatibility_mode, compatibility));
    fields_.push_back(radio_field(initialisation_mode, init_use_default, init_use_parameters));
    // Called once here so the edits match the loaded mode before any toggle.
    update_enabled();
}

void PanelMrv4267cx::update_enabled() { enable_delays(*this); }

PanelMrv4x67::PanelMrv4x67(QWidget* parent) : DeviceParametersPanel(parent) {
    setupUi(this);
    set_up_delays(*this, validator_);
    fields_ = delay_fields(*this);
    fields_.push_back(radio_field(initialisation_mode, init_use_default, init_use_parameters));
    update_enabled();
}

void PanelMrv4x67::update_enabled() { enable_delays(*this); }
