#pragma once
// A card's PCI identity and the identifiers formed from it.
#include <string>

#include "zorek_lyn36.h"

struct CardAccessBinding;

struct PciCardIdentity {
    zk_u32 vendor_id = 0;
    zk_u32 device_id = 0;
    zk_u32 bus = 0;
    zk_u32 slot = 0;
};

// The maker's vendor id, then the device id, bus and slot of the card at
// index, read in that order; a failing call is Error 155 naming it.
PciCardIdentity read_card_identity(const CardAccessBinding& binding, zk_u32 index);
PciCardIdentity read_ox9162_card_identity(zk_u32 index);
PciCardIdentity read_ox952_card_identity(zk_u32 index);

// "pci1_" and vendor, device, bus and slot in four upper-case hex digits each.
std::string pci_unique_identifier(const PciCardIdentity& identity);
// "bus:3 slot:12".
std::string pci_readable_identifier(const PciCardIdentity& identity);
// "VID:7D3E DID:0100 bus:3 slot:12": the raw identity a placeholder shows.
std::string pci_raw_identity(const PciCardIdentity& identity);
