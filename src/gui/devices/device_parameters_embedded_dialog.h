#pragma once
// The driver library's modal parameters dialog for an open device: its panel
// above the common panel, and "Load defaults", "Save permanently", "Set only
// for this connection" (the default button) and "Cancel".
//
// Exceptions must not cross Qt's event loop: a slot that fails keeps the
// exception and rejects the dialog; the caller rethrows it after exec().
#include <exception>

#include <QtWidgets/QDialog>

#include "core/parameter.h"
#include "ui_DeviceParametersEmbeddedDialog.h"

struct ConfiguredDevice;
class GenericDevice;

class DeviceParametersEmbeddedDialog : public QDialog, public Ui::DeviceParametersEmbeddedDialog {
    Q_OBJECT
public:
    // entry has an opened device; its map is edited, its type's map gives the
    // defaults. A type without a panel throws Error 3.
    DeviceParametersEmbeddedDialog(ConfiguredDevice& entry, bool* save_permanently);

    std::exception_ptr failure() const { return failure_; }

private Q_SLOTS:
    void on_btn_ok_clicked() { accept_with(false); }
    void on_btn_save_permanently_clicked() { accept_with(true); }
    void on_btn_defaults_clicked();

private:
    void accept_with(bool save);

    bool* save_permanently_;
    GenericDevice* device_; // its map is edited under its lock
    ParameterMap default_parameters_;
    std::exception_ptr failure_;
};
