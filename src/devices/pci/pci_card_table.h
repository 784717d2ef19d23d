#pragma once
// The PCI cards the library can drive: one row per model, and the device ids
// each bridge serves, all read from the families' descriptors.
#include <memory>

#include "core/devices_provider.h"
#include "zorek_lyn36.h"

struct PciCardRow {
    zk_u32 vendor_id; // 0 ends a table
    zk_u32 device_id;
    DeviceFactory factory;
};

// Rows of the PCI families this library holds, in family table order, ended
// by a row of vendor 0.
extern const PciCardRow* const pci_card_table;

// Zero-terminated device ids of the cards behind each bridge.
extern const zk_u32* const ox9162_device_ids;
extern const zk_u32* const ox952_device_ids;

// A new card from the first row of table whose vendor and device id match, or
// null when none does.
std::unique_ptr<GenericDevice> create_pci_card(zk_u32 vendor_id, zk_u32 device_id,
                                               const PciCardRow* table = pci_card_table);
