#pragma once
// Finds the cards behind one bridge through its access library: one device
// per card, from the rows of the models this bridge serves, and a placeholder
// for every other card.
#include <vector>

#include "core/devices_provider.h"
#include "devices/pci/card_access_binding.h"
#include "devices/pci/pci_card_table.h"

class PciCardsProvider : public DevicesProvider {
public:
    // Serves the rows of table whose device id the bridge lists; their
    // factories are this provider's device types.
    PciCardsProvider(const CardAccessBinding& binding, const PciCardRow* table);

    // The access library's file name while it is not loaded.
    std::deque<std::string> missing_drivers() override;
    // Appends one device per card in index order. A card that fails does not
    // hide the others: the scan goes on and raises the first Error at the end.
    // A failing count ends it at once.
    void scan() override;
    // A placeholder for the card at index, with text as its problem; Error 155
    // when the card's identity cannot be read (nothing is appended then).
    virtual void add_unknown(zk_u32 index, const char* text);

    const CardAccessBinding& binding() const { return binding_; }

private:
    // One card: a device of its row, or a placeholder.
    void add_card(zk_u32 index);

    const CardAccessBinding& binding_;
    std::vector<PciCardRow> rows_; // this bridge's rows in table order, then the end row
};

// The provider of one bridge's access library.
template <const CardAccessBinding& Binding>
class MswPciProvider final : public PciCardsProvider {
public:
    explicit MswPciProvider(const PciCardRow* table = pci_card_table) : PciCardsProvider(Binding, table) {}
};

using MswPciOx9162Provider = MswPciProvider<ox9162_binding>;
using MswPciOx952Provider = MswPciProvider<ox952_binding>;
