#include "gui/devices/panel_factory.h"

#include "gui/devices/panel_mrh.h"
#include "gui/devices/panel_mrv4367.h"
#include "gui/devices/panel_mrv_delays.h"
#include "gui/devices/panel_no_parameters.h"
#include "gui/devices/panel_weno8257.h"

DeviceParametersPanel* create_panel(ParametersPanel kind) {
    switch (kind) {
    case ParametersPanel::none: return nullptr;
    case ParametersPanel::no_parameters: return new PanelNoParameters;
    case ParametersPanel::mrv4267cx: return new PanelMrv4267cx;
    case ParametersPanel::mrv4x67: return new PanelMrv4x67;
    case ParametersPanel::mrv4367: return new PanelMrv4367;
    case ParametersPanel::mrh4552: return new PanelMrh4552;
    case ParametersPanel::mrh4553: return new PanelMrh4553;
    case ParametersPanel::mrh4853: return new PanelMrh4853;
    case ParametersPanel::weno8257: return new PanelWeno8257;
    }
    return nullptr;
}
