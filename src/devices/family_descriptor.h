#pragma once
// What a device family declares about itself, once, in its own folder: the
// prefix of its type names that names its sub-driver, its bus, and one row per
// model. Every list of families (the card and module tables, the bridges' ids,
// the sub-driver prefixes, the parameters panels) is read from these.
#include <span>

#include "core/devices_provider.h"
#include "zorek_lyn36.h"

enum class FamilyBus { pci, usb };

// The bridge a PCI card sits behind; USB modules have none.
enum class CardBridge { none, ox9162, ox952 };

struct ModelRow {
    const char* type_name; // the name the model's class gives itself
    zk_u32 vendor_id;      // PCI vendor or USB vendor id
    zk_u32 device_id;      // PCI device id or USB product id
    CardBridge bridge;
    DeviceFactory factory;
    // The interfaces a module of this model carries, by interface key; empty
    // for a module of a single interface.
    std::span<const int> interface_keys;
    // The key under which the program showing panels registers this model's
    // parameters panel; null: the model has none.
    const char* panel;
};

struct FamilyDescriptor {
    // Type names beginning with it go to the sub-driver "zorek_lyn36_<prefix>".
    const char* subdriver_prefix;
    FamilyBus bus;
    // Empty for a family only a sub-driver drives.
    std::span<const ModelRow> models;
};

// The row whose factory is factory in the table of devices/families.h, or null.
const ModelRow* find_model_row(DeviceFactory factory);
// That row's type name; null when no row has factory.
const char* model_type_name(DeviceFactory factory);
// That row's panel key; null when no row has factory or the model has no panel.
const char* model_panel_key(DeviceFactory factory);
