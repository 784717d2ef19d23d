#pragma once
// The administration program's parameters dialog: one alias of a configured
// device, edited in its type's panels without any hardware. "OK" stores the
// panels' values in the alias's map; every other way out changes nothing.
// Only the administration program builds it.
#include <string>

#include <QtWidgets/QDialog>

#include "core/parameter.h"
#include "ui_DeviceParametersDialog.h"

struct ConfiguredDevice;

class DeviceParametersDialog : public QDialog, public Ui::DeviceParametersDialog {
    Q_OBJECT

public:
    // Error 3 when the entry's type has no panel. entry and its type
    // prototype must outlive the dialog.
    DeviceParametersDialog(QWidget* parent, ConfiguredDevice* entry, std::string alias);

private slots:
    void on_btn_ok_clicked();
    void on_btn_defaults_clicked();

private:
    ConfiguredDevice* entry_;
    std::string alias_;
    // Read only: the type's own map, shared by every entry of the type.
    ParameterMap default_parameters;
};
