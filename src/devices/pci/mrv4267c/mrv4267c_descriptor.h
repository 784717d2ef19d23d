#pragma once
// The MRV-4267C family: MRV-4267 successors behind the OX952 bridge; their
// type names share the MRV sub-driver.
#include "devices/family_descriptor.h"
#include "devices/pci/mrv4267c/mrv4267c_card.h"
#include "devices/pci/pci_registers.h"

inline constexpr ModelRow mrv4267c_models[] = {
    {"MRV-4267CL", maker_pci_vendor_id, 0x240, CardBridge::ox952, make_device<PciMrv4267cl>, {}, "mrv4267cx"},
    {"MRV-4267CS", maker_pci_vendor_id, 0x242, CardBridge::ox952, make_device<PciMrv4267cs>, {}, "mrv4267cx"},
    {"MRV-4267CE", maker_pci_vendor_id, 0x244, CardBridge::ox952, make_device<PciMrv4267ce>, {}, "mrv4267cx"},
};

inline constexpr FamilyDescriptor mrv4267c_family{"MRV-4", FamilyBus::pci, mrv4267c_models};
