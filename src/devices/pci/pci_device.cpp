/*
 * The base of the PCI cards: identity and identifiers read from the access library, the card
 * opened and released through OpenCard, bounds-checked byte register access, and index following
 * for kept clones.
 */
#include "devices/pci/pci_device.h"

#include "core/error.h"
#include "devices/family_descriptor.h"

namespace {

const DescriptorRow pci_device_info[] = {
    {9001, 0.0, "PCI", parameter_has_number | parameter_has_text}, // the bus the device is filed under
    descriptor_end,
};

} // namespace

const char* PciDevice::parameters_panel() const { return model_panel_key(model_factory()); }

PciDevice::PciDevice(const CardAccessBinding* binding) : binding_(binding) { register_info(pci_device_info); }

PciDevice::PciDevice(const PciDevice& other)
    : GenericDevice(other), card_index(other.card_index), binding_(other.binding_), identity_(other.identity_) {}

void PciDevice::identify() {
    // A device without a binding keeps whatever identity was set on it and only forms its
    // identifiers again.
    if (binding_) identity_ = read_card_identity(*binding_, static_cast<zk_u32>(card_index));
    form_identifiers();
}

void PciDevice::form_identifiers() {
    unique_identifier = pci_unique_identifier(identity_);
    readable_unique_identifier = pci_readable_identifier(identity_);
}

void PciDevice::open_card_windows() {
    if (!binding_) not_supported();
    if (card_) throw Error(51);
    card_ = std::make_unique<OpenCard>(*binding_, card_index);
}

void PciDevice::close() {
    // The GenericDevice close runs while the card is still held; the card is released after it.
    GenericDevice::close();
    release_card();
}

void PciDevice::read_register(zk_u32 offset, int* value) {
    if (!binding_) not_supported();
    const zk_u32 size = binding_->windows[ZK_CARD_WINDOW_REGISTERS].size;
    // With the OX9162's 2048-byte window and 4-byte cells, offsets 0, 4, up to 2044 pass; 2046 and
    // 2048 give Error 13.
    if (offset % register_cell_size != 0 || offset > size - register_cell_size) throw Error(13);
    *value = get_reg8(offset);
}

void PciDevice::write_register(zk_u32 offset, zk_u32 value) {
    if (!binding_) not_supported();
    const zk_u32 size = binding_->windows[ZK_CARD_WINDOW_REGISTERS].size;
    if (offset % register_cell_size != 0 || offset > size - register_cell_size) throw Error(13);
    // A value above register_byte_mask is refused with Error 7 rather than cut to a byte.
    if (value > register_byte_mask) throw Error(7);
    set_reg8(offset, 0, value);
}

void PciDevice::follow_found_device(const GenericDevice& found) {
    const auto* card = dynamic_cast<const PciDevice*>(&found);
    // Only a closed clone that holds no card, has the same binding and shares the identity takes
    // the found card's index; any other case leaves it unchanged.
    if (!card || opened || card_ || card->binding_ != binding_ || has_other_identity(found)) return;
    card_index = card->card_index;
}
