// One library instance: its construction and types, its parameters and the
// information calls. The entries are rebuilt from the configuration in
// lyn36_library_entries.cpp; devices are found, opened and closed in
// lyn36_library_devices.cpp.
#include "core/lyn36_library.h"

#include <algorithm>
#include <cstring>

#include "core/device_lists_lock.h"
#include "core/devices_provider.h"
#include "core/ftdi_d2xx_provider_error.h"
#include "core/generic_device.h"
#include "core/outside_libraries.h"
#include "core/text.h"
#include "core/translations.h"
#include "zorek_lyn36.h"

namespace {

// Device-name information items.

// Driver-version selects.
constexpr unsigned int select_ox9162 = 0;
// The select values of driver_version are 0 for the OX9162 library, 1 for the FTDI D2XX library
// and 2 for the OX952 library; any other select is Error 5.
constexpr unsigned int select_ftd2xx = 1;
constexpr unsigned int select_ox952 = 2;

} // namespace

Lyn36Library::ExtraBus::ExtraBus(std::vector<DevicesProvider*> list) {
    providers.assign(list.begin(), list.end());
}

Lyn36Library::Lyn36Library(Configuration* configuration, OwnedBuses real_buses,
                           std::vector<DevicesProvider*> extra_providers)
    : owned_buses(std::move(real_buses)), extra_bus(std::move(extra_providers)), configuration(configuration) {
    // Test providers come first: they stand in for hardware the real buses may see too.
    buses = {&extra_bus};
    // The owned buses follow in the order the owner gave. type_list and find_type walk this list,
    // so the extra bus's types win ties.
    for (const auto& bus : owned_buses) buses.push_back(bus.get());
    // This runs in the body, once every member exists, because it writes library_parameters and
    // activates a locale through locales.
    set_default_parameters();
}

Lyn36Library::~Lyn36Library() {
    // Open devices stop their threads before anything they use goes away.
    close_entries();
    {
        // The published references to open devices are dropped under their own lock, before the
        // entries that hold those devices are deleted.
        std::lock_guard lock(handles_mutex);
        open_handles.clear();
    }
    entries.clear();
    // The buses close their devices last, after no entry refers to them any more.
    for (GenericBus* bus : buses) bus->close_all();
}

// A failing close is swallowed so that every remaining entry still gets its close and the function
// stays noexcept, as the destructor needs.
void Lyn36Library::close_entries() noexcept {
    for (auto& entry : entries) {
        if (entry && entry->instance) {
            try {
                entry->instance->close_for_owner();
            } catch (...) {
            }
        }
    }
}

// ---- types

void Lyn36Library::set_default_parameters() {
    // The defaults are language 0 (cs_CZ) and a count of 2, and 401 and 402 name the locales in
    // the map's name order.
    library_parameters.entry(language_parameter) = {language_parameter, 0.0, "", parameter_has_number};
    library_parameters.entry(language_count_parameter) = {language_count_parameter, 2.0, "", parameter_has_number};
    library_parameters.entry(first_language_name_parameter) = {first_language_name_parameter, 0.0, "cs_CZ",
                                                               parameter_has_text};
    library_parameters.entry(first_language_name_parameter + 1) = {first_language_name_parameter + 1, 0.0, "en_US",
                                                                   parameter_has_text};
    // This takes effect at once, so a new library starts with the cs_CZ catalog current and
    // language_name set to "cs_CZ".
    apply_language();
}

void Lyn36Library::apply_language() {
    const Parameter& language = library_parameters.entry(language_parameter);
    // When activation throws Error 12, the assignment never happens, so language_name keeps the
    // previous name.
    language_name = activate_language_by_id(locales, language.num);
}

const std::vector<std::unique_ptr<Lyn36Library::KnownType>>& Lyn36Library::type_list() const {
    // If the lambda throws, for example because a factory fails, std::call_once leaves the flag
    // unset and the next call builds the list again.
    std::call_once(types_listed, [this] {
        std::vector<std::unique_ptr<KnownType>> listed;
        for (GenericBus* bus : buses) {
            for (DeviceFactory factory : bus->types()) {
                auto type = std::make_unique<KnownType>();
                type->factory = factory;
                // A name from the bus's table avoids building the prototype. Otherwise the
                // prototype is built now under the type's own flag, so prototype_of reuses it
                // instead of building it again.
                if (const char* name = bus->type_name_of(factory)) {
                    type->name = name;
                } else {
                    // A model no table names tells its name by its prototype.
                    std::call_once(type->built, [&] { type->prototype = factory(); });
                    type->name = type->prototype->type_name();
                }
                listed.push_back(std::move(type));
            }
        }
        // A stable sort keeps bus order among equal names, so find_type returns the type from the
        // earliest bus.
        std::stable_sort(listed.begin(), listed.end(), [](const auto& a, const auto& b) { return a->name < b->name; });
        known_types = std::move(listed);
    });
    return known_types;
}

GenericDevice& Lyn36Library::prototype_of(KnownType& type) const {
    std::call_once(type.built, [&] { type.prototype = type.factory(); });
    return *type.prototype;
}

GenericDevice* Lyn36Library::find_type(const std::string& type_name) const {
    // The placeholders come first, in bus order.
    for (GenericBus* bus : buses)
        for (const auto& unknown : bus->unknown_types())
            if (type_name == unknown->type_name()) return unknown.get();
    for (const auto& type : type_list())
        if (type->name == type_name) return &prototype_of(*type);
    return nullptr;
}

// ---- parameters and information

void Lyn36Library::get_parameter(unsigned int handle, unsigned int id, double* number, char* text, int* type) {
    // Library parameters ignore the handle entirely, so they can be read without an open device.
    if (id >= static_cast<unsigned int>(first_library_parameter)) {
        ::get_parameter(library_parameters, static_cast<int>(id), number, text, type);
        return;
    }
    find_entry(handle).opened_device().get_parameter(static_cast<int>(id), number, text, type);
}

void Lyn36Library::set_parameter(unsigned int handle, unsigned int id, double number, const char* text, int type,
                                 int save) {
    // Only 350 is writable; any other id here is Error 9.
    if (id >= static_cast<unsigned int>(first_library_parameter)) {
        // 400-402 describe the languages built in: the language is all a caller sets.
        if (id != static_cast<unsigned int>(language_parameter)) throw Error(9);
        // Checked before anything is stored; a language no locale has puts the old record back.
        const Parameter previous = ::set_parameter(library_parameters, static_cast<int>(id), number, text, type);
        try {
            apply_language();
        } catch (...) {
            // language_name and the current catalog are unchanged because apply_language failed
            // before assigning; only the stored record needs restoring.
            library_parameters[static_cast<int>(id)] = previous;
            throw;
        }
        return;
    }

    ConfiguredDevice& entry = find_entry(handle);
    GenericDevice& device = entry.opened_device();
    const int parameter_id = static_cast<int>(id);
    ParameterMap* alias = nullptr;
    // Both checks happen before the device is touched, so Error 6 (no record for the current
    // alias) or Error 9 (the alias does not store this parameter) leaves everything as it was.
    if (save) {
        auto found = entry.aliases.find(entry.current_alias);
        if (found == entry.aliases.end()) throw Error(6);
        if (!found->second.count(parameter_id)) throw Error(9);
        alias = &found->second;
    }
    // The device's old record is kept so that a failed save can undo the change. When it had none,
    // the new value stays on the device.
    const std::optional<Parameter> device_previous = device.parameter_record(parameter_id);
    device.set_parameter(parameter_id, number, text, type);
    // Without save, the value lives only on the open device.
    if (!alias) return;

    // The alias record is changed and then written. If the write fails, the alias and the device
    // both get their old values back, and the save's own error is rethrown, not one from
    // reapplying.
    const Parameter alias_previous = ::set_parameter(*alias, parameter_id, number, text, type);
    try {
        save_alias_parameters(entry);
    } catch (...) {
        (*alias)[parameter_id] = alias_previous;
        if (device_previous) {
            device.put_parameter(*device_previous);
            // The hardware follows the value kept, as it followed the new one.
            try {
                device.apply_parameters();
            } catch (...) {
            }
        }
        throw;
    }
}

void Lyn36Library::edit_parameters(unsigned int handle) {
    ConfiguredDevice& entry = find_entry(handle);
    GenericDevice& device = entry.opened_device();
    // Error 3 is raised when no dialog step is installed.
    if (!parameters_dialog) throw Error(3, "%s", translate_message("parameters dialog not available"));

    bool save_permanently = false;
    // A cancelled dialog changes nothing. An accepted one applies the values to the hardware even
    // if the following save fails; only the alias record is restored then.
    if (!parameters_dialog(entry, save_permanently)) return;
    device.apply_parameters();
    if (!save_permanently) return;
    auto alias = entry.aliases.find(entry.current_alias);
    if (alias == entry.aliases.end()) throw Error(6);
    const ParameterMap previous = alias->second;
    alias->second = device.parameter_map();
    try {
        save_alias_parameters(entry);
    } catch (...) {
        alias->second = previous;
        throw;
    }
}

void Lyn36Library::device_name_info(const char* alias, int what, double* number, char* text, int* type) {
    // A null alias is looked up as the empty name.
    ConfiguredDevice* entry = find_entry_by_name(alias ? alias : "");
    if (!entry) {
        // For an unknown alias only the state item answers, with state_not_configured; every other
        // item is Error 6.
        if (what != info_state) throw Error(6);
        *number = ConfiguredDevice::state_not_configured;
        *type = parameter_has_number;
        return;
    }
    switch (what) {
    case info_type_name: {
        if (!entry->type) throw Error(3);
        // The name of a composite card depends on its parameters.
        std::unique_ptr<GenericDevice> copy = entry->type->clone();
        auto configured = entry->aliases.find(alias);
        if (configured != entry->aliases.end()) copy->replace_parameters(configured->second);
        copy_utf8_bounded(text, ZK_TEXT_SIZE, copy->type_name());
        *type = parameter_has_text;
        break;
    }
    case info_state: {
        // An open device is not looked for: it answers for itself. An idle
        // card is opened to be asked, by its index of this scan; never while
        // a close of its hardware still runs (it is occupied until then).
        if (closing_device_of(*entry)) {
            *number = ConfiguredDevice::state_occupied;
            *type = parameter_has_number;
            break;
        }
        // The device-lists lock is held for the connect and for reading the state, until the end
        // of this case's block.
        DeviceListsLock device_lists;
        connect(*entry);
        *number = entry->state();
        *type = parameter_has_number;
        break;
    }
    // The serial number comes from the entry and needs no hardware access.
    case info_serial_number:
        copy_utf8_bounded(text, ZK_TEXT_SIZE, entry->serial_number.c_str());
        *type = parameter_has_text;
        break;
    // Unhandled items leave every output as it was.
    default:
        break;
    }
}

void Lyn36Library::driver_version(int& library_version_out, int& driver, unsigned int select) {
    // The library version is written first, so it is set even when the driver query then throws.
    library_version_out = library_version;
    switch (select) {
    case select_ox9162:
        // Error 4 is raised when that driver library is not loaded.
        if (!ox9162_library().loaded()) throw Error(4);
        driver = ox9162_library().OX9162_InterfaceVersion();
        break;
    case select_ftd2xx: {
        if (!ftd2xx_library().loaded()) throw Error(4);
        uint32_t version = 0;
        const FT_STATUS status = ftd2xx_library().FT_GetLibraryVersion(&version);
        if (status != FT_OK) throw FtdiD2xxProviderError("FT_GetLibraryVersion", status);
        // Bits 16-23 are multiplied by 100 and bits 8-15 added; for example, 0x00021228 gives 2 *
        // 100 + 18 = 218. The low byte is dropped.
        driver = static_cast<int>(((version >> 16) & 0xFF) * 100 + ((version >> 8) & 0xFF));
        break;
    }
    case select_ox952:
        if (!ox952_library().loaded()) throw Error(4);
        driver = ox952_library().OX952_InterfaceVersion();
        break;
    default:
        throw Error(5, "unsupported select");
    }
}
