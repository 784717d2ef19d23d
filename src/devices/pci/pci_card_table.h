#pragma once
// The PCI cards the library can drive: one row per model, and the device ids
// each bridge serves.
#include <memory>

#include "core/devices_provider.h"
#include "zorek_lyn36.h"

struct PciCardRow {
    zk_u32 vendor_id; // 0 ends a table
    zk_u32 device_id;
    DeviceFactory factory;
};

// Rows of the families this library holds, in table order.
extern const PciCardRow pci_card_table[];

// Zero-terminated device ids of the cards behind each bridge (known models,
// with or without a row).
extern const zk_u32 ox9162_device_ids[];
extern const zk_u32 ox952_device_ids[];

// A new card from the first row of table whose vendor and device id match, or
// null when none does.
std::unique_ptr<GenericDevice> create_pci_card(zk_u32 vendor_id, zk_u32 device_id,
                                               const PciCardRow* table = pci_card_table);
