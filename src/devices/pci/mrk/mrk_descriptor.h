#pragma once
// The MRK family: the MRK-4959 and MRK-4262 counter cards behind the OX952
// bridge with its microcontroller.
#include "devices/family_descriptor.h"
#include "devices/pci/mrk/mrk4262_card.h"
#include "devices/pci/mrk/mrk4959_card.h"
#include "devices/pci/pci_registers.h"

inline constexpr ModelRow mrk_models[] = {
    {"MRK-4959C", maker_pci_vendor_id, 0x210, CardBridge::ox952, make_device<PciMrk4959c>, {}, "no_parameters"},
    {"MRK-4959E", maker_pci_vendor_id, 0x212, CardBridge::ox952, make_device<PciMrk4959e>, {}, "no_parameters"},
    {"MRK-4262C", maker_pci_vendor_id, 0x214, CardBridge::ox952, make_device<PciMrk4262c>, {}, "no_parameters"},
    {"MRK-4262E", maker_pci_vendor_id, 0x216, CardBridge::ox952, make_device<PciMrk4262e>, {}, "no_parameters"},
};

inline constexpr FamilyDescriptor mrk_family{"MRK-4", FamilyBus::pci, mrk_models};
