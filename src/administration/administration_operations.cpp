// What only the administration program does with a library: load and save one
// scope, import and export files, remove entries, name, add, rename and remove
// aliases, add found hardware, ask an entry's state under one bus scan.
#include <ios>
#include <set>

#include "core/alias_names.h"
#include "core/configuration.h"
#include "core/configuration_reading.h"
#include "core/configuration_storage.h"
#include "core/configured_device.h"
#include "core/generic_device.h"
#include "core/lyn36_library.h"
#include "core/utilities.h"

namespace {

// Candidates make_alias_name tries: i from 0 to 999999.
constexpr int alias_name_tries = 1000000;

} // namespace

// ---- configured devices

void ConfiguredDevice::add_alias(const std::string& name) {
    ParameterMap& alias = aliases[name];
    if (!type) return;
    for (const auto& [id, record] : type->parameter_map()) alias.emplace(id, record);
}

void ConfiguredDevice::remove_alias(const std::string& name) { aliases.erase(name); }

void ConfiguredDevice::set_identity(const GenericDevice& found) {
    device_type = found.type_name();
    unique_identifier = found.unique_identifier;
    readable_unique_identifier = found.readable_unique_identifier;
    serial_number = found.serial_number;
}

// ---- files

void Lyn36Library::load_configuration(int scope) {
    read_stored_document(*configuration, scope);
    // Whatever a reload read before, the entries now come from this scope.
    loaded_documents.reset();
    rebuild_entries();
}

void Lyn36Library::save_configuration(int scope) {
    read_stored_document(*configuration, scope);
    store_entries();
    configuration->save(scope);
}

void Lyn36Library::import_configuration(const std::string& path) {
    read_export_file(*configuration, path);
    loaded_documents.reset();
    rebuild_entries();
}

void Lyn36Library::export_configuration(const std::string& path) {
    store_entries();
    // The file holds the library records this version left out, as they were
    // read; the loaded section stays without them.
    struct RestoreLibrarySection {
        ParameterMap& section;
        ParameterMap usable;
        ~RestoreLibrarySection() { section = std::move(usable); }
    } restore{configuration->library, configuration->library};
    for (const auto& record : left_out_library_parameters) configuration->library.insert(record);
    try {
        configuration->export_to_file(path);
    } catch (const std::ios_base::failure& e) {
        throw configuration_file_error(write_failure_reason(e), path, ConfigurationFailure::unwritable);
    }
}

void Lyn36Library::store_entries() {
    std::vector<std::unique_ptr<ConfiguredDevice>> devices;
    for (const auto& entry : entries) {
        auto stored = entry->clone();
        // What the entry could not offer goes back unless a name now in use took its place.
        for (const auto& alias : entry->left_out_aliases) stored->aliases.insert(alias);
        devices.push_back(std::move(stored));
    }
    for (auto& configured : configuration->devices)
        if (!find_type(configured->device_type)) devices.push_back(std::move(configured));
    configuration->devices = std::move(devices);
}

// ---- entries

void Lyn36Library::remove_all_devices() {
    while (!entries.empty()) entries.pop_back();
    publish_open_devices();
}

void Lyn36Library::remove_device(const ConfiguredDevice* entry) {
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (it->get() != entry) continue;
        entries.erase(it);
        publish_open_devices();
        return;
    }
}

// ---- aliases

std::string Lyn36Library::make_alias_name(const ConfiguredDevice& entry) const {
    const std::string base = entry.type ? entry.type->type_name() : entry.device_type;
    std::set<std::string> names;
    for (const auto& other : entries)
        for (const auto& alias : other->aliases) names.insert(alias.first);
    // An entry outside the list (one being added) counts too.
    for (const auto& alias : entry.aliases) names.insert(alias.first);
    std::string candidate;
    for (int i = 0; i < alias_name_tries; ++i) {
        candidate = printf_to_string("%s_%i", base.c_str(), i);
        if (!names.count(candidate) && alias_name_problem(candidate) == AliasNameProblem::none) break;
    }
    return candidate;
}

std::string Lyn36Library::add_default_alias(ConfiguredDevice& entry) {
    std::string name = make_alias_name(entry);
    entry.add_alias(name);
    return name;
}

bool Lyn36Library::rename_alias(ConfiguredDevice& entry, const std::string& old_name, const std::string& new_name) {
    // Only a name the library will list: any other would vanish at the next load.
    if (new_name.empty() || alias_name_problem(new_name) != AliasNameProblem::none) return false;
    auto old_alias = entry.aliases.find(old_name);
    if (old_alias == entry.aliases.end()) return false;
    for (const auto& other : entries)
        if (other->aliases.count(new_name)) return false;
    if (entry.aliases.count(new_name)) return false;
    ParameterMap parameters = std::move(old_alias->second);
    entry.aliases.erase(old_alias);
    entry.aliases.emplace(new_name, std::move(parameters));
    return true;
}

// ---- hardware

void Lyn36Library::add_found_devices() {
    rescan();
    std::set<std::string> known;
    for (const auto& entry : entries) known.insert(entry->unique_identifier);
    for (GenericDevice* found : found_devices()) {
        // Added as it goes: one entry per identifier, even when a scan lists one twice.
        if (!known.insert(found->unique_identifier).second) continue;
        auto entry = std::make_unique<ConfiguredDevice>();
        entry->id = next_handle++;
        entry->type = find_type(found->type_name());
        entry->set_identity(*found);
        if (entry->type && entry->type->is_usable_type()) add_default_alias(*entry);
        entries.push_back(std::move(entry));
    }
    if (scan_failure) throw *scan_failure;
}

int Lyn36Library::device_state(ConfiguredDevice& entry) {
    connect(entry);
    return entry.state();
}

Lyn36Library::AcquireDevicesCache::AcquireDevicesCache(Lyn36Library& library)
    : library(&library), previous(library.devices_cache) {
    if (previous) return;
    library.devices_cache = true;
    library.scanned = false;
}

Lyn36Library::AcquireDevicesCache::~AcquireDevicesCache() {
    if (previous) return;
    library->devices_cache = false;
    library->scanned = false;
}
