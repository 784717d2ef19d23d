/*
 * Builds the PCI bus from the two bridge providers over one card table; a card no row matches
 * falls to the PciUnknown factory.
 */
#include "devices/pci/pci_bus.h"

#include "core/device_model.h"
#include "devices/family_descriptor.h"
#include "devices/pci/pci_unknown.h"

PciBus::PciBus(const PciCardRow* table) : ox9162_(table), ox952_(table) {
    providers = {&ox9162_, &ox952_};
    unknown_factories.push_back(make_device<PciUnknown>);
}

const char* PciBus::type_name_of(DeviceFactory factory) const { return model_type_name(factory); }
