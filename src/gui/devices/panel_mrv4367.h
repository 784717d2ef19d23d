#pragma once
// The MRV-4367 panel: the delays of the MRV-4x67 cards and the averaging
// (parameters 130, 131).
#include <vector>

#include "gui/devices/device_parameters_panel.h"
#include "gui/devices/parameter_fields.h"
#include "ui_DevMrv4367.h"

class PanelMrv4367 : public DeviceParametersPanel, public Ui::DevMrv4367 {
    Q_OBJECT
public:
    PanelMrv4367();
    // The delays and parameter 0 through the embedded panel first.
    void load_parameters(ParameterMap& map) override;
    void store_parameters(ParameterMap& map) override;

private Q_SLOTS:
    void on_init_no_average_toggled() { update_enabled(); }
    void on_init_use_average_toggled() { update_enabled(); }

private:
    void update_enabled() { use_average->setEnabled(init_use_average->isChecked()); }

    std::vector<ParameterField> fields_;
};
