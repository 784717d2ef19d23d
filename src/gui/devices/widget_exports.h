#pragma once
// What the driver library takes from the widget module besides the
// application object: the panels, and the parameters dialog. C++ on both
// sides; the module links no core code, so the core's errors pass through
// its frames to the driver.
#include "core/generic_device.h"

struct ConfiguredDevice;

extern "C" {

// The panel factory to register with GenericDevice::register_parameters_panel_factory.
DeviceParametersPanel* zk_widgets_panel_factory(const char* panel_key);

// Runs the modal dialog on entry's open device (an application object exists
// on this thread); true when accepted, save_permanently telling which way.
// A failure inside the dialog is rethrown here.
bool zk_widgets_parameters_dialog(ConfiguredDevice& entry, bool& save_permanently);
using ZkWidgetsParametersDialog = bool (*)(ConfiguredDevice& entry, bool& save_permanently);
}
