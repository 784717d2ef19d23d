/*
 * Ties the OX9162 card type to the OX9162 access library.
 */
#include "devices/pci/pci_device_ox9162.h"

PciDeviceOx9162::PciDeviceOx9162() : PciDevice(&ox9162_binding) {}
