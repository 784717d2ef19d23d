/*
 * Finds one bridge's cards through its access library. The constructor keeps only the table rows
 * whose device id the binding serves, and scan counts the cards and builds each one by index.
 * add_card turns each card into a device of its row, or a PciUnknown placeholder when no row fits
 * or identify fails with an Error. rows_ ends in its own vendor-0 row so create_pci_card can walk
 * it.
 */
#include "devices/pci/pci_cards_provider.h"

#include <optional>
#include <string>

#include "core/error.h"
#include "devices/pci/pci_device.h"
#include "devices/pci/pci_registers.h"
#include "devices/pci/pci_unknown.h"

PciCardsProvider::PciCardsProvider(const CardAccessBinding& binding, const PciCardRow* table) : binding_(binding) {
    for (const PciCardRow* row = table; row->vendor_id != 0; ++row) {
        if (!binding.serves(row->device_id)) continue;
        rows_.push_back(*row);
        factories.push_back(row->factory);
    }
    // The end row create_pci_card stops at; without it the lookup in add_card would run past the
    // vector's end.
    rows_.push_back({0, 0, nullptr});
}

std::deque<std::string> PciCardsProvider::missing_drivers() {
    std::deque<std::string> names;
    add_if_missing(names, binding_.library());
    return names;
}

void PciCardsProvider::scan() {
    if (!binding_.loaded()) return;
    zk_u32 count = 0;
    if (const int result = binding_.cards_in_system(&count); result != 0) {
        binding_.log_failure((std::string(binding_.prefix) + "_CardsInSystem").c_str(), result);
        throw Error(155, "%s_CardsInSystem", binding_.prefix);
    }
    // Only the first Error is kept and later ones are dropped; an exception that is not an Error
    // leaves the loop at once.
    std::optional<Error> first_error;
    for (zk_u32 index = 0; index < count; ++index) {
        try {
            add_card(index);
        } catch (const Error& e) {
            if (!first_error) first_error = e;
        }
    }
    if (first_error) throw *first_error;
}

void PciCardsProvider::add_card(zk_u32 index) {
    zk_u32 device_id = 0;
    if (binding_.card_did(index, &device_id) != 0) throw Error(155, "%s_Card_DID", binding_.prefix);
    // Only this bridge's rows: a card of another bridge's model listed here
    // would call the other library with this library's index.
    std::unique_ptr<GenericDevice> device = create_pci_card(maker_pci_vendor_id, device_id, rows_.data());
    auto* card = dynamic_cast<PciDevice*>(device.get());
    // A device that is not a PciDevice, or that was built for another bridge's binding, is closed
    // and replaced by a placeholder with empty problem text.
    if (!card || card->binding() != &binding_) {
        if (device) device->close();
        add_unknown(index, "");
        return;
    }
    // Set before identify, which reads the identity at this index.
    card->card_index = static_cast<int>(index);
    try {
        card->identify();
    } catch (const Error& e) {
        device->close();
        device.reset();
        add_unknown(index, e.what());
        return;
    } catch (...) {
        device->close();
        throw;
    }
    found_devices.push_back(std::move(device));
}

void PciCardsProvider::add_unknown(zk_u32 index, const char* text) {
    auto placeholder = std::make_unique<PciUnknown>();
    placeholder->problem_text = text;
    placeholder->card_index = static_cast<int>(index);
    // A placeholder whose identity cannot be read is left out: a partial
    // identity could match another card's identifier.
    placeholder->set_identity(read_card_identity(binding_, index));
    placeholder->identify();
    found_devices.push_back(std::move(placeholder));
}
