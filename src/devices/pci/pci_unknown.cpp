/*
 * Identifies a placeholder card from the identity its provider set.
 */
#include "devices/pci/pci_unknown.h"

// The other identifiers are formed first; the readable one is then replaced by the raw identity's
// text.
void PciUnknown::identify() {
    form_identifiers();
    readable_unique_identifier = pci_raw_identity(identity());
}
