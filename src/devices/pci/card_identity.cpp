/*
 * Reads a PCI card's identity through a card access binding and renders it in three text forms.
 * The vendor id is not read from the card: it is always the maker's constant.
 */
#include "devices/pci/card_identity.h"

#include "core/error.h"
#include "core/utilities.h"
#include "devices/pci/card_access_binding.h"
#include "devices/pci/pci_registers.h"

namespace {

void read_field(int (*function)(zk_u32, zk_u32*), const char* prefix, const char* name, zk_u32 index,
                zk_u32* value) {
    // Any nonzero result fails, and the call is named as prefix_name, such as OX952_Card_BUS.
    if (function(index, value) != 0) throw Error(155, "%s_%s", prefix, name);
}

} // namespace

PciCardIdentity read_card_identity(const CardAccessBinding& binding, zk_u32 index) {
    PciCardIdentity identity;
    identity.vendor_id = maker_pci_vendor_id;
    read_field(binding.card_did, binding.prefix, "Card_DID", index, &identity.device_id);
    read_field(binding.card_bus, binding.prefix, "Card_BUS", index, &identity.bus);
    read_field(binding.card_slot, binding.prefix, "Card_SLOT", index, &identity.slot);
    return identity;
}

PciCardIdentity read_ox9162_card_identity(zk_u32 index) { return read_card_identity(ox9162_binding, index); }

PciCardIdentity read_ox952_card_identity(zk_u32 index) { return read_card_identity(ox952_binding, index); }

std::string pci_unique_identifier(const PciCardIdentity& identity) {
    // Example: vendor 0x7D3E, device 0x0100, bus 3 and slot 12 give pci1_7D3E01000003000C. A value
    // above 0xFFFF prints more digits and lengthens the identifier.
    return printf_to_string("pci1_%04X%04X%04X%04X", identity.vendor_id, identity.device_id, identity.bus,
                            identity.slot);
}

std::string pci_readable_identifier(const PciCardIdentity& identity) {
    return printf_to_string("bus:%u slot:%u", identity.bus, identity.slot);
}

std::string pci_raw_identity(const PciCardIdentity& identity) {
    return printf_to_string("VID:%04X DID:%04X bus:%u slot:%u", identity.vendor_id, identity.device_id,
                            identity.bus, identity.slot);
}
