#pragma once
// The MRH panels: the direction of each bidirectional port (15 + k, 1 output)
// and whether they are set up after every initialisation (50). The port
// buttons stay enabled in either mode.
#include <vector>

#include "gui/devices/device_parameters_panel.h"
#include "gui/devices/parameter_fields.h"
#include "ui_DevMrh4552.h"
#include "ui_DevMrh4553.h"
#include "ui_DevMrh4853.h"

// One panel per form; Form names the ports' buttons p<k>_in and p<k>_out.
template <class Form>
class PanelMrh : public DeviceParametersPanel, public Form {
public:
    void load_parameters(ParameterMap& map) override { load_fields(map, fields_); }
    void store_parameters(ParameterMap& map) override { store_fields(map, fields_); }

protected:
    PanelMrh() { Form::setupUi(this); }
    std::vector<ParameterField> fields_;
};

class PanelMrh4552 : public PanelMrh<Ui::DevMrh4552> {
public:
    PanelMrh4552();
};

class PanelMrh4553 : public PanelMrh<Ui::DevMrh4553> {
public:
    PanelMrh4553();
};

class PanelMrh4853 : public PanelMrh<Ui::DevMrh4853> {
public:
    PanelMrh4853();
};
