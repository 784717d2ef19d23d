#pragma once
// The panel of device classes without parameters of their own: a text, and a
// map left alone.
#include "gui/devices/device_parameters_panel.h"
#include "ui_DevNoParameters.h"

class PanelNoParameters : public DeviceParametersPanel, public Ui::DevNoParameters {
public:
    PanelNoParameters() { setupUi(this); }
    void load_parameters(ParameterMap&) override {}
    void store_parameters(ParameterMap&) override {}
};
