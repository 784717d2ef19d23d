#pragma once
// The panels of this program by the kind a device class names; registered
// with GenericDevice::register_parameters_panel_factory by whoever shows them.
#include "core/generic_device.h"

// A new panel without parent; null for ParametersPanel::none.
DeviceParametersPanel* create_panel(ParametersPanel kind);
