/*
 * Derives, at compile time and from the family descriptors, the table of PCI card models and each
 * bridge's zero-terminated device id list. It also finds a card's factory by vendor and device id.
 */
#include "devices/pci/pci_card_table.h"

#include <array>

#include "devices/families.h"

namespace {

// Every model of a PCI family is a card, whatever bridge it sits behind.
constexpr bool is_card(const FamilyDescriptor& family, const ModelRow&) { return family.bus == FamilyBus::pci; }

// Constant data: nothing is built when the library is loaded. The last row
// stays {0, 0, nullptr}.
constexpr auto card_rows = collect_models<PciCardRow, count_models(is_card)>(
    is_card, [](const ModelRow& model) { return PciCardRow{model.vendor_id, model.device_id, model.factory}; });

template <CardBridge bridge>
constexpr bool is_card_behind(const FamilyDescriptor& family, const ModelRow& row) {
    return is_card(family, row) && row.bridge == bridge;
}

// The device ids of the cards behind bridge, ending with 0.
template <CardBridge bridge>
constexpr auto ids_behind() {
    return collect_models<zk_u32, count_models(is_card_behind<bridge>)>(
        is_card_behind<bridge>, [](const ModelRow& model) { return model.device_id; });
}

constexpr auto ox9162_ids = ids_behind<CardBridge::ox9162>();
constexpr auto ox952_ids = ids_behind<CardBridge::ox952>();

} // namespace

// The arrays are constexpr, so these pointers are set before any dynamic initialization and other
// statics may read them.
constinit const PciCardRow* const pci_card_table = card_rows.data();
constinit const zk_u32* const ox9162_device_ids = ox9162_ids.data();
constinit const zk_u32* const ox952_device_ids = ox952_ids.data();

std::unique_ptr<GenericDevice> create_pci_card(zk_u32 vendor_id, zk_u32 device_id, const PciCardRow* table) {
    // A linear walk that stops at the vendor-0 end row. The first match wins, so a later row with
    // the same vendor and device pair is never reached.
    for (const PciCardRow* row = table; row->vendor_id != 0; ++row)
        if (row->vendor_id == vendor_id && row->device_id == device_id) return row->factory();
    return nullptr;
}
