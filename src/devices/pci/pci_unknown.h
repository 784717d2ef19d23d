#pragma once
// The placeholder for a card the library cannot drive: an unknown device id,
// or a card whose identification failed (problem_text says why).
#include "devices/pci/pci_device.h"

class PciUnknown : public PciDevice {
public:
    PciUnknown() : PciDevice(nullptr) {}

    std::unique_ptr<GenericDevice> clone() const override { return std::make_unique<PciUnknown>(*this); }
    const char* type_name() const override { return "PCI-dev-unknown"; }
    bool is_usable_type() const override { return false; }
    // The identifiers of the identity set by the provider; the readable one
    // shows the raw identity.
    void identify() override;
    // A placeholder is never opened.
    void open() override { not_supported(); }
};
