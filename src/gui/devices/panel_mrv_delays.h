#pragma once
// The MRV panels of settling delays per input range and for an external
// multiplexer with their initialisation mode (parameters 70-76 and 0), and
// the MRV-4267C compatibility mode (252).
#include <vector>

#include "gui/devices/delay_validator.h"
#include "gui/devices/device_parameters_panel.h"
#include "gui/devices/parameter_fields.h"
#include "ui_DevMrv4267cx.h"
#include "ui_DevMrv4x67.h"

class PanelMrv4267cx : public DeviceParametersPanel, public Ui::DevMrv4267cx {
    Q_OBJECT
public:
    PanelMrv4267cx();
    void load_parameters(ParameterMap& map) override { load_fields(map, fields_); }
    void store_parameters(ParameterMap& map) override { store_fields(map, fields_); }

private Q_SLOTS:
    void on_init_use_default_toggled() { update_enabled(); }
    void on_init_use_parameters_toggled() { update_enabled(); }

private:
    void update_enabled();

    DelayValidator validator_; // shared by the seven delay edits
    std::vector<ParameterField> fields_;
};

class PanelMrv4x67 : public DeviceParametersPanel, public Ui::DevMrv4x67 {
    Q_OBJECT
public:
    PanelMrv4x67() : PanelMrv4x67(nullptr) {}
    // Embedded in the MRV-4367 panel's form.
    explicit PanelMrv4x67(QWidget* parent);
    void load_parameters(ParameterMap& map) override { load_fields(map, fields_); }
    void store_parameters(ParameterMap& map) override { store_fields(map, fields_); }

private Q_SLOTS:
    void on_init_use_default_toggled() { update_enabled(); }
    void on_init_use_parameters_toggled() { update_enabled(); }

private:
    void update_enabled();

    DelayValidator validator_;
    std::vector<ParameterField> fields_;
};
