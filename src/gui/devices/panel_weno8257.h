#pragma once
// The WENO-82 panel: settling delays of the six input ranges (71-76) with
// their initialisation mode (0), and whether records carry the digital
// inputs (14), which stays editable in either mode.
#include <vector>

#include "gui/devices/delay_validator.h"
#include "gui/devices/device_parameters_panel.h"
#include "gui/devices/parameter_fields.h"
#include "ui_DevWeno8257.h"

class PanelWeno8257 : public DeviceParametersPanel, public Ui::DevWeno8257 {
    Q_OBJECT
public:
    PanelWeno8257();
    void load_parameters(ParameterMap& map) override { load_fields(map, fields_); }
    void store_parameters(ParameterMap& map) override { store_fields(map, fields_); }

private Q_SLOTS:
    void on_init_use_default_toggled() { update_enabled(); }
    void on_init_use_parameters_toggled() { update_enabled(); }

private:
    void update_enabled();
    std::vector<QLineEdit*> delay_edits() const { return {range_02, range_05, range_1, range_2, range_5, range_10}; }

    DelayValidator validator_;
    std::vector<ParameterField> fields_;
};
