#pragma once
// The PCI bus: the cards behind OX9162 bridges, then those behind OX952 bridges.
#include "core/generic_bus.h"
#include "devices/pci/pci_cards_provider.h"

class PciBus final : public GenericBus {
public:
    // table: the card models the providers serve.
    explicit PciBus(const PciCardRow* table = pci_card_table);
    ~PciBus() = default;

    const char* name() const override { return "PCI"; }
    // From the families' descriptors.
    const char* type_name_of(DeviceFactory factory) const override;

    MswPciOx9162Provider& ox9162_provider() { return ox9162_; }
    MswPciOx952Provider& ox952_provider() { return ox952_; }

private:
    MswPciOx9162Provider ox9162_;
    MswPciOx952Provider ox952_;
};
