/*
 * Builds the owned bus list, USB first and then PCI.
 */
#include "devices/buses.h"

#include "devices/pci/pci_bus.h"
#include "devices/usb/usb_bus.h"

OwnedBuses make_buses() {
    OwnedBuses buses;
    buses.push_back(std::make_unique<UsbBus>());
    buses.push_back(std::make_unique<PciBus>());
    return buses;
}
