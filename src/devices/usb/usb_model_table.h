#pragma once
// The module models the USB bus can drive, by USB ids, and the ids that mark
// a device as the maker's.
#include <span>

#include "core/devices_provider.h"
#include "zorek_lyn36.h"

// FTDI's own vendor id, under which the older modules ship.
constexpr int ftdi_vendor_id = 0x0403;
constexpr int ftdi_maker_first_product = 0xC250;
constexpr int ftdi_maker_last_product = 0xC257;
// The maker's vendor id and its product range.
constexpr int maker_usb_vendor_id = 0xB3C0;
constexpr int maker_first_product = 0x9100;
constexpr int maker_last_product = 0x91FF;

struct UsbModelRow {
    zk_u32 vendor;
    zk_u32 product;
    DeviceFactory factory; // null ends a table
    // The interfaces a module of this model carries, by interface key; empty
    // for a module of a single interface. Modules of a keyed model are told
    // apart by the part of the serial number after the key.
    std::span<const int> interface_keys;
};

// The product table, read from the USB families' descriptors in family table
// order and ended by a row without factory. Ids of the maker's that no row
// has list as unknown devices.
extern const UsbModelRow* const usb_model_table;

// The first row of table for vid:pid, or null.
const UsbModelRow* find_usb_model(const UsbModelRow* table, int vid, int pid);

// FTDI ids 0x0403:C250-C257 and the maker's 0xB3C0:9100-91FF.
bool is_maker_usb_id(int vid, int pid);
