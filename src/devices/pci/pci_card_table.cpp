#include "devices/pci/pci_card_table.h"

#include <array>

#include "devices/families.h"

namespace {

constexpr bool is_card(const FamilyDescriptor& family, const ModelRow&) { return family.bus == FamilyBus::pci; }

constexpr std::size_t card_count = count_models(is_card);

// Constant data: nothing is built when the library is loaded.
constexpr std::array<PciCardRow, card_count + 1> card_rows = [] {
    std::array<PciCardRow, card_count + 1> rows{};
    std::size_t n = 0;
    for (const FamilyDescriptor* family : device_families)
        for (const ModelRow& model : family->models)
            if (is_card(*family, model)) rows[n++] = {model.vendor_id, model.device_id, model.factory};
    return rows; // the last row stays {0, 0, nullptr}
}();

template <CardBridge bridge>
constexpr bool is_card_behind(const FamilyDescriptor& family, const ModelRow& row) {
    return is_card(family, row) && row.bridge == bridge;
}

template <CardBridge bridge>
constexpr auto ids_behind() {
    std::array<zk_u32, count_models(is_card_behind<bridge>) + 1> ids{};
    std::size_t n = 0;
    for (const FamilyDescriptor* family : device_families)
        for (const ModelRow& model : family->models)
            if (is_card_behind<bridge>(*family, model)) ids[n++] = model.device_id;
    return ids; // ends with 0
}

constexpr auto ox9162_ids = ids_behind<CardBridge::ox9162>();
constexpr auto ox952_ids = ids_behind<CardBridge::ox952>();

} // namespace

constinit const PciCardRow* const pci_card_table = card_rows.data();
constinit const zk_u32* const ox9162_device_ids = ox9162_ids.data();
constinit const zk_u32* const ox952_device_ids = ox952_ids.data();

std::unique_ptr<GenericDevice> create_pci_card(zk_u32 vendor_id, zk_u32 device_id, const PciCardRow* table) {
    for (const PciCardRow* row = table; row->vendor_id != 0; ++row)
        if (row->vendor_id == vendor_id && row->device_id == device_id) return row->factory();
    return nullptr;
}
