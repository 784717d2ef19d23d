/*
 * Edits an opened device's own map. The panels load the device's current map, and a store runs
 * inside the device's edit_parameter_map. A failure in a store or in loading defaults is kept for
 * the caller, and the dialog is rejected.
 */
#include "gui/devices/device_parameters_embedded_dialog.h"

#include "core/configured_device.h"
#include "core/generic_device.h"

DeviceParametersEmbeddedDialog::DeviceParametersEmbeddedDialog(ConfiguredDevice& entry, bool* save_permanently)
    : save_permanently_(save_permanently),
      device_(entry.instance.get()),
      default_parameters_(entry.type->parameter_map()) {
    // Closing the dialog must not end the event loop of the application it runs in.
    setAttribute(Qt::WA_QuitOnClose, false);
    setupUi(this);
    btn_ok->setFocus();
    container->set_device(entry, entry.current_alias);
    container->load_parameters(device_->parameter_map());
    adjustSize();
}

void DeviceParametersEmbeddedDialog::accept_with(bool save) {
    try {
        device_->edit_parameter_map([&](ParameterMap& map) { container->store_parameters(map); });
        *save_permanently_ = save;
        accept();
    } catch (...) {
        failure_ = std::current_exception();
        reject();
    }
}

void DeviceParametersEmbeddedDialog::on_btn_defaults_clicked() {
    try {
        container->load_parameters(default_parameters_);
    } catch (...) {
        failure_ = std::current_exception();
        reject();
    }
}
