#pragma once
// The panels of this program by the key a family's descriptor gives a model;
// registered with GenericDevice::register_parameters_panel_factory by whoever
// shows them.
#include "core/generic_device.h"

// A new panel without parent; null for a key no panel is registered under.
DeviceParametersPanel* create_panel(const char* panel_key);
