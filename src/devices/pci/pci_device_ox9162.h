#pragma once
// A card behind an OX9162 bridge: one 2048-byte register window (BAR4).
#include "devices/pci/pci_device.h"

class PciDeviceOx9162 : public PciDevice {
public:
    PciDeviceOx9162();
    PciDeviceOx9162(const PciDeviceOx9162& other) = default;
};
