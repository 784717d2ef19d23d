#pragma once
// Grouping of the D2XX interface list into modules.
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "devices/usb/usb_interface.h"
#include "devices/usb/usb_model_table.h"
#include "zorek_outside/ftd2xx.h"

struct UsbInterfaceGroup {
    std::map<int, UsbInterface> interfaces; // by interface key
    uint32_t type = 0;                      // D2XX type of the group's last entry
};

// Keyed by (ID, module part of the serial number), so groups come in
// ascending ID order.
using UsbInterfaceGroups = std::map<std::pair<uint32_t, std::string>, UsbInterfaceGroup>;

// One group per module. Interfaces of a model with interface keys belong
// together when they share the ID and the serial number past the key; every
// other interface is a module of its own, by ID and whole serial number. An
// interface with the key and group of an earlier one replaces it.
UsbInterfaceGroups group_interfaces(const std::vector<FT_DEVICE_LIST_INFO_NODE>& nodes, const UsbModelRow* models);
