#include "devices/pci/pci_bus.h"

#include "devices/pci/pci_unknown.h"

PciBus::PciBus(const PciCardRow* table) : ox9162_(table), ox952_(table) {
    providers = {&ox9162_, &ox952_};
    unknown_prototypes.push_back(std::make_unique<PciUnknown>());
}
