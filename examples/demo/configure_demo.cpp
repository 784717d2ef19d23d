// Writes the demo's configuration with the library's own code: scans the
// (virtual) buses, and configures every device found with its found identity
// and its type's default parameters. A demo helper, never installed; it only
// writes into a configuration directory named by ZOREK_LYN36_USER_DIR.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>

#include "core/configuration.h"
#include "core/configuration_storage.h"
#include "core/generic_device.h"
#include "core/lyn36_library.h"
#include "core/outside_libraries.h"

int main() {
    const char* user_directory = std::getenv("ZOREK_LYN36_USER_DIR");
    if (!user_directory || !*user_directory) {
        std::fprintf(stderr, "configure_demo: ZOREK_LYN36_USER_DIR is not set; nothing written\n");
        return 2;
    }
    try {
        load_shared_libraries();
        ConfigurationStorage storage;
        Configuration configuration(&storage);
        Lyn36Library library(&configuration);
        library.rescan();

        Configuration document(&storage);
        document.use_local_scope = true;
        int cards = 0, modules = 0;
        for (GenericBus* bus : library.bus_list()) {
            const bool pci = std::string(bus->name()) == "PCI";
            for (GenericDevice* found : bus->found()) {
                if (!found->is_usable_type()) continue;
                GenericDevice* prototype = library.find_type(found->type_name());
                auto device = std::make_unique<ConfiguredDevice>();
                device->device_type = found->type_name();
                device->unique_identifier = found->unique_identifier;
                device->readable_unique_identifier = found->readable_unique_identifier;
                device->serial_number = found->serial_number;
                const ParameterMap defaults = prototype ? prototype->parameters : found->parameters;
                if (pci) {
                    ++cards;
                    device->aliases["card" + std::to_string(cards)] = defaults;
                    device->aliases["card" + std::to_string(cards) + "-slow"] = defaults;
                } else {
                    ++modules;
                    device->aliases["module" + std::to_string(modules)] = defaults;
                }
                std::printf("configure_demo: %s %s (%s)\n", device->device_type.c_str(),
                            device->readable_unique_identifier.c_str(), device->unique_identifier.c_str());
                document.devices.push_back(std::move(device));
            }
        }
        document.save(per_user_scope);
        std::printf("configure_demo: %d card(s), %d module(s) written to %s\n", cards, modules, user_directory);
        return document.devices.empty() ? 1 : 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "configure_demo: %s\n", e.what());
        return 1;
    }
}
