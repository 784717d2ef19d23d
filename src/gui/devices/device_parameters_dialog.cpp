/*
 * Edits one alias's parameters for the administration program. The constructor keeps the type's
 * defaults and loads the alias's map, or an empty one. "OK" stores into the alias's map and
 * accepts. "Load defaults" reloads the type's map. A failed store shows its message as plain text
 * and keeps the dialog open.
 */
#include "gui/devices/device_parameters_dialog.h"

#include <QtWidgets/QMessageBox>
#include <exception>

#include "core/configured_device.h"
#include "core/error.h"
#include "core/generic_device.h"
#include "core/translations.h"

DeviceParametersDialog::DeviceParametersDialog(QWidget* parent, ConfiguredDevice* entry, std::string alias)
    : QDialog(parent), entry_(entry), alias_(std::move(alias)) {
    setupUi(this);
    btn_ok->setFocus();
    // The type's map is read on the next line, so a missing type throws here.
    if (!entry_->type) throw Error(3);
    default_parameters = entry_->type->parameter_map();
    container->set_device(*entry_, alias_);
    // An alias without a map gets one only when "OK" stores it.
    const auto found = entry_->aliases.find(alias_);
    container->load_parameters(found != entry_->aliases.end() ? found->second : ParameterMap());
    adjustSize();
}

void DeviceParametersDialog::on_btn_ok_clicked() {
    try {
        // operator[] creates the alias's map when it has none, so the first "OK" gives the alias
        // its record.
        container->store_parameters(entry_->aliases[alias_]);
        accept();
    } catch (const std::exception& failure) {
        QMessageBox box(QMessageBox::Critical, QString(),
                        QString::fromUtf8(translate_message("Error:")) + QLatin1Char(' ') + QString::fromUtf8(failure.what()),
                        QMessageBox::Ok, this);
        box.setTextFormat(Qt::PlainText);
        box.exec();
    }
}

void DeviceParametersDialog::on_btn_defaults_clicked() { container->load_parameters(default_parameters); }
