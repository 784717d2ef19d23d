/*
 * Writes test devices to the per-user configuration through the Configuration model and storage,
 * and supplies parameter maps for them. Each type's default parameters are built once, by creating
 * a device from every factory in the PCI card and USB model tables. number_parameters builds
 * number-only maps from id and value pairs.
 */
#include "support/user_configuration.h"

#include <map>
#include <memory>

#include "core/configuration.h"
#include "core/configuration_storage.h"
#include "devices/pci/pci_card_table.h"
#include "devices/usb/usb_model_table.h"

void save_user_configuration(const std::vector<UserDevice>& devices) {
    ConfigurationStorage storage;
    Configuration document(&storage);
    document.use_local_scope = true;
    for (const UserDevice& wanted : devices) {
        auto device = std::make_unique<ConfiguredDevice>();
        device->device_type = wanted.type;
        device->unique_identifier = wanted.unique_identifier;
        device->readable_unique_identifier = wanted.readable_identifier;
        // An empty serial leaves serial_number untouched instead of storing an empty one.
        if (!wanted.serial.empty()) device->serial_number = wanted.serial;
        // Each device gets exactly one alias, keyed by its name.
        device->aliases[wanted.alias] = wanted.parameters;
        document.devices.push_back(std::move(device));
    }
    document.save(per_user_scope);
}

std::optional<ParameterMap> type_parameters(const std::string& type_name) {
    // Built on the first call and kept. emplace never overwrites, so when two rows share a type
    // name, the first row's map is kept.
    static const std::map<std::string, ParameterMap> known = [] {
        std::map<std::string, ParameterMap> types;
        // The PCI table ends at a row with vendor id 0 and the USB table at a row without a
        // factory; PCI rows without a factory are skipped.
        for (const PciCardRow* row = pci_card_table; row->vendor_id != 0; ++row)
            if (row->factory) {
                const auto device = row->factory();
                types.emplace(device->type_name(), device->parameter_map());
            }
        for (const UsbModelRow* row = usb_model_table; row->factory; ++row) {
            const auto device = row->factory();
            types.emplace(device->type_name(), device->parameter_map());
        }
        return types;
    }();
    const auto found = known.find(type_name);
    if (found == known.end()) return std::nullopt;
    return found->second;
}

ParameterMap number_parameters(std::initializer_list<std::pair<int, double>> values) {
    ParameterMap parameters;
    for (const auto& [id, number] : values) parameters[id] = {id, number, "", parameter_has_number};
    return parameters;
}
