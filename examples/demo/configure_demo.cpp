// Writes the demo's configuration with the library's own code: scans the
// (virtual) buses, and configures every device found with its found identity
// and its type's default parameters. A demo helper, never installed; it only
// writes into a configuration directory named by ZOREK_LYN36_USER_DIR.
//
// When it finds no device it writes nothing, says why and exits 1: a broken
// fixture or a missing library must not cost a good configuration.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/configuration.h"
#include "core/configuration_storage.h"
#include "core/generic_device.h"
#include "core/lyn36_library.h"
#include "core/outside_libraries.h"
#include "devices/buses.h"
#include "platform/library_refusal.h"

namespace {

// A function of each loaded outside library, through which its own words
// about the last refused call can be asked for.
std::vector<const void*> loaded_library_functions() {
    std::vector<const void*> functions;
    if (ox9162_library().loaded()) functions.push_back(reinterpret_cast<const void*>(ox9162_library().OX9162_Open));
    if (ox952_library().loaded()) functions.push_back(reinterpret_cast<const void*>(ox952_library().OX952_Open));
    if (ftd2xx_library().loaded()) functions.push_back(reinterpret_cast<const void*>(ftd2xx_library().FT_Open));
    return functions;
}

// Why the last call into the outside libraries on this thread was refused, or "".
std::string refusal_of_last_call() {
    for (const void* function : loaded_library_functions())
        if (std::string reason = platform::library_refusal(function); !reason.empty()) return reason;
    return {};
}

// Why a scan that found no usable device found none.
std::vector<std::string> reasons_for_nothing_found(const std::vector<std::string>& scan_failures,
                                                   const std::vector<std::string>& unusable) {
    std::vector<std::string> reasons = scan_failures;
    const std::pair<const char*, SharedLibrary*> libraries[] = {
        {"OX9162 access library", &ox9162_library()},
        {"OX952 access library", &ox952_library()},
        {"D2XX library", &ftd2xx_library()},
    };
    for (const auto& [name, library] : libraries)
        if (!library->loaded()) reasons.push_back(std::string(name) + " not loaded: " + library->failure());
    reasons.insert(reasons.end(), unusable.begin(), unusable.end());
    if (reasons.empty()) {
        const char* fixture = std::getenv("ZOREK_VIRTUAL_HARDWARE");
        reasons.push_back(std::string("the buses hold no device (ZOREK_VIRTUAL_HARDWARE: ") +
                          (fixture && *fixture ? fixture : "not set") + ")");
    }
    return reasons;
}

} // namespace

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
        Lyn36Library library(&configuration, make_buses());

        Configuration document(&storage);
        document.use_local_scope = true;
        std::vector<std::string> scan_failures, unusable;
        int cards = 0, modules = 0;
        for (GenericBus* bus : library.bus_list()) {
            bus->close_all();
            // Asked right after the scan: the refusal is the last call's.
            if (const std::optional<Error> failure = bus->scan()) {
                const std::string reason = refusal_of_last_call();
                scan_failures.push_back(std::string(bus->name()) + " scan failed: " +
                                        (reason.empty() ? failure->what() : reason));
            }
            const bool pci = std::string(bus->name()) == "PCI";
            for (GenericDevice* found : bus->found()) {
                if (!found->is_usable_type()) {
                    unusable.push_back(found->readable_unique_identifier + " is of no type this library drives" +
                                       (found->problem_text.empty() ? "" : " (" + found->problem_text + ")"));
                    continue;
                }
                GenericDevice* prototype = library.find_type(found->type_name());
                auto device = std::make_unique<ConfiguredDevice>();
                device->device_type = found->type_name();
                device->unique_identifier = found->unique_identifier;
                device->readable_unique_identifier = found->readable_unique_identifier;
                device->serial_number = found->serial_number;
                const ParameterMap defaults = prototype ? prototype->parameter_map() : found->parameter_map();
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
        if (document.devices.empty()) {
            std::fprintf(stderr, "configure_demo: no device found; the configuration in %s is left as it was\n",
                         user_directory);
            for (const std::string& reason : reasons_for_nothing_found(scan_failures, unusable))
                std::fprintf(stderr, "  %s\n", reason.c_str());
            return 1;
        }
        document.save(per_user_scope);
        std::printf("configure_demo: %d card(s), %d module(s) written to %s\n", cards, modules, user_directory);
        for (const std::string& failure : scan_failures) std::printf("configure_demo: %s\n", failure.c_str());
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "configure_demo: %s; nothing written\n", e.what());
        return 1;
    }
}
