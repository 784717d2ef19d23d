/*
 * Lists the twelve MRV models for device lookup: each device id under the maker's PCI vendor id,
 * behind the OX9162 bridge, maps to a factory for its PciMrvCard alias. The family descriptor then
 * puts the table under the name MRV-4 on the PCI bus.
 */
#pragma once
// The MRV family: analog input cards behind the OX9162 bridge.
#include "devices/family_descriptor.h"
#include "devices/pci/mrv/mrv_card.h"
#include "devices/pci/pci_registers.h"

// The last field follows the branch. The 4x57 models carry "no_parameters", in line with their
// empty load_configured_parameters; the 4x67 models carry "mrv4x67" and the 4367 models "mrv4367".
inline constexpr ModelRow mrv_models[] = {
    {"MRV-4657AL", maker_pci_vendor_id, 0x141, CardBridge::ox9162, make_device<PciMrv4657al>, {}, "no_parameters"},
    {"MRV-4657AS", maker_pci_vendor_id, 0x142, CardBridge::ox9162, make_device<PciMrv4657as>, {}, "no_parameters"},
    {"MRV-4257AL", maker_pci_vendor_id, 0x143, CardBridge::ox9162, make_device<PciMrv4257al>, {}, "no_parameters"},
    {"MRV-4257AS", maker_pci_vendor_id, 0x144, CardBridge::ox9162, make_device<PciMrv4257as>, {}, "no_parameters"},
    {"MRV-4667AL", maker_pci_vendor_id, 0x145, CardBridge::ox9162, make_device<PciMrv4667al>, {}, "mrv4x67"},
    {"MRV-4667AS", maker_pci_vendor_id, 0x146, CardBridge::ox9162, make_device<PciMrv4667as>, {}, "mrv4x67"},
    {"MRV-4267AL", maker_pci_vendor_id, 0x147, CardBridge::ox9162, make_device<PciMrv4267al>, {}, "mrv4x67"},
    {"MRV-4267AS", maker_pci_vendor_id, 0x148, CardBridge::ox9162, make_device<PciMrv4267as>, {}, "mrv4x67"},
    {"MRV-4667EL", maker_pci_vendor_id, 0x149, CardBridge::ox9162, make_device<PciMrv4667el>, {}, "mrv4x67"},
    {"MRV-4267EL", maker_pci_vendor_id, 0x150, CardBridge::ox9162, make_device<PciMrv4267el>, {}, "mrv4x67"},
    {"MRV-4367AL", maker_pci_vendor_id, 0x151, CardBridge::ox9162, make_device<PciMrv4367al>, {}, "mrv4367"},
    {"MRV-4367AS", maker_pci_vendor_id, 0x152, CardBridge::ox9162, make_device<PciMrv4367as>, {}, "mrv4367"},
};

inline constexpr FamilyDescriptor mrv_family{"MRV-4", FamilyBus::pci, mrv_models};
