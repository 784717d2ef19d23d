/*
 * Sets up the tester's tests: fixture text for one virtual MRV card and one WENO module, and a
 * per-user configuration naming them under the aliases card and module. Each alias gets the
 * parameter map its model's factory gives; loading the fixture is left to the caller.
 */
#include "tester_setup.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "core/configuration.h"
#include "core/configuration_storage.h"
#include "devices/pci/pci_card_table.h"
#include "devices/pci/pci_registers.h"
#include "devices/usb/usb_model_table.h"

const char* const tester_fixture = R"(
settings: {abort_on_violation: false}
cards:
  - {bridge: ox9162, device_id: 0x147, bus: 1, slot: 1, options: {signal: fixed, input_byte: 0x5A}}
modules:
  - {model: weno-8257, serial: W1, options: {values: fixed}}
)";
const std::string tester_card = "ox9162:1:1";

namespace {

// A type's parameters, as the administration program starts an alias with them.
ParameterMap parameters_of(const std::string& type_name) {
    // Searches the PCI table up to its end row of vendor id 0, skipping rows without a factory,
    // then the USB table up to its row without a factory; the first matching type name wins.
    for (const PciCardRow* row = pci_card_table; row->vendor_id != 0; ++row)
        if (row->factory && row->factory()->type_name() == type_name) return row->factory()->parameter_map();
    for (const UsbModelRow* row = usb_model_table; row->factory; ++row)
        if (row->factory()->type_name() == type_name) return row->factory()->parameter_map();
    ADD_FAILURE() << "no model " << type_name;
    return {};
}

} // namespace

void write_tester_configuration() {
    ConfigurationStorage storage;
    Configuration document(&storage);
    document.use_local_scope = true;
    struct Entry {
        const char *type, *identifier, *readable, *serial, *alias;
    };
    char card_identifier[64];
    // Gives "pci1_" followed by four upper-case hex digits each: the maker vendor id, device id
    // 0x147 as 0147, a literal 0001, and slot 1 as 0001.
    std::snprintf(card_identifier, sizeof card_identifier, "pci1_%04X%04X0001%04X", maker_pci_vendor_id, 0x147, 1);
    for (const Entry& e : {Entry{"MRV-4267AL", card_identifier, "bus:1 slot:1", "", "card"},
                           Entry{"WENO-8257", "usb1_0403C250W1", "sn:W1", "W1", "module"}}) {
        auto device = std::make_unique<ConfiguredDevice>();
        device->device_type = e.type;
        device->unique_identifier = e.identifier;
        device->readable_unique_identifier = e.readable;
        // An empty serial, as the card's, leaves serial_number as the device was constructed.
        if (*e.serial) device->serial_number = e.serial;
        device->aliases[e.alias] = parameters_of(e.type);
        document.devices.push_back(std::move(device));
    }
    document.save(per_user_scope);
}
