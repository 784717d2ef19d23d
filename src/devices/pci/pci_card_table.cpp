#include "devices/pci/pci_card_table.h"

#include "core/device_model.h"
#include "devices/pci/mrh/mrh_card.h"
#include "devices/pci/mrk/mrk4262_card.h"
#include "devices/pci/mrk/mrk4959_card.h"
#include "devices/pci/mrv4267c/mrv4267c_card.h"
#include "devices/pci/mrv/mrv_card.h"
#include "devices/pci/pci_registers.h"

// Each family adds its rows here as it is built.
const PciCardRow pci_card_table[] = {
    {maker_pci_vendor_id, 0x101, make_device<PciMrh4552>},
    {maker_pci_vendor_id, 0x102, make_device<PciMrh4852>},
    {maker_pci_vendor_id, 0x302, make_device<PciMrh4553c>},
    {maker_pci_vendor_id, 0x304, make_device<PciMrh4853c>},
    {maker_pci_vendor_id, 0x210, make_device<PciMrk4959c>},
    {maker_pci_vendor_id, 0x212, make_device<PciMrk4959e>},
    {maker_pci_vendor_id, 0x214, make_device<PciMrk4262c>},
    {maker_pci_vendor_id, 0x216, make_device<PciMrk4262e>},
    {maker_pci_vendor_id, 0x141, make_device<PciMrv4657al>},
    {maker_pci_vendor_id, 0x142, make_device<PciMrv4657as>},
    {maker_pci_vendor_id, 0x143, make_device<PciMrv4257al>},
    {maker_pci_vendor_id, 0x144, make_device<PciMrv4257as>},
    {maker_pci_vendor_id, 0x145, make_device<PciMrv4667al>},
    {maker_pci_vendor_id, 0x146, make_device<PciMrv4667as>},
    {maker_pci_vendor_id, 0x147, make_device<PciMrv4267al>},
    {maker_pci_vendor_id, 0x148, make_device<PciMrv4267as>},
    {maker_pci_vendor_id, 0x149, make_device<PciMrv4667el>},
    {maker_pci_vendor_id, 0x150, make_device<PciMrv4267el>},
    {maker_pci_vendor_id, 0x151, make_device<PciMrv4367al>},
    {maker_pci_vendor_id, 0x152, make_device<PciMrv4367as>},
    {maker_pci_vendor_id, 0x240, make_device<PciMrv4267cl>},
    {maker_pci_vendor_id, 0x242, make_device<PciMrv4267cs>},
    {maker_pci_vendor_id, 0x244, make_device<PciMrv4267ce>},
    {0, 0, nullptr},
};

const zk_u32 ox9162_device_ids[] = {
    0x101, 0x102,                                     // MRH-4552, MRH-4852
    0x141, 0x142, 0x143, 0x144,                       // MRV-4657AL/AS, MRV-4257AL/AS
    0x145, 0x146, 0x147, 0x148, 0x149, 0x150,        // MRV-4667AL/AS, MRV-4267AL/AS, MRV-4667EL, MRV-4267EL
    0x151, 0x152,                                     // MRV-4367AL/AS
    0,
};

const zk_u32 ox952_device_ids[] = {
    0x302, 0x304,        // MRH-4553C, MRH-4853C
    0x214, 0x216,        // MRK-4262C/E
    0x210, 0x212,        // MRK-4959C/E
    0x240, 0x242, 0x244, // MRV-4267CL/CS/CE
    0,
};

std::unique_ptr<GenericDevice> create_pci_card(zk_u32 vendor_id, zk_u32 device_id, const PciCardRow* table) {
    for (const PciCardRow* row = table; row->vendor_id != 0; ++row)
        if (row->vendor_id == vendor_id && row->device_id == device_id) return row->factory();
    return nullptr;
}
