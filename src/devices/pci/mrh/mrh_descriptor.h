/*
 * Lists the four MRH models with the maker's PCI vendor id, each model's device id, its bridge and
 * the make_device entry for its card, and groups them as the PCI family "MRH-4".
 */
#pragma once
// The MRH family: digital input and output cards, on either bridge.
#include "devices/family_descriptor.h"
#include "devices/pci/mrh/mrh_card.h"
#include "devices/pci/pci_registers.h"

inline constexpr ModelRow mrh_models[] = {
    {"MRH-4552", maker_pci_vendor_id, 0x101, CardBridge::ox9162, make_device<PciMrh4552>, {}, "mrh4552"},
    {"MRH-4852", maker_pci_vendor_id, 0x102, CardBridge::ox9162, make_device<PciMrh4852>, {}, "no_parameters"},
    {"MRH-4553C", maker_pci_vendor_id, 0x302, CardBridge::ox952, make_device<PciMrh4553c>, {}, "mrh4553"},
    {"MRH-4853C", maker_pci_vendor_id, 0x304, CardBridge::ox952, make_device<PciMrh4853c>, {}, "mrh4853"},
};

inline constexpr FamilyDescriptor mrh_family{"MRH-4", FamilyBus::pci, mrh_models};
