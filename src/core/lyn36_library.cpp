#include "core/lyn36_library.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <sstream>

#include <yaml-cpp/yaml.h>

#include "core/alias_names.h"
#include "core/configuration.h"
#include "core/configuration_reading.h"
#include "core/configuration_storage.h"
#include "core/device_lists_lock.h"
#include "core/devices_provider.h"
#include "core/file_logger.h"
#include "core/ftdi_d2xx_provider_error.h"
#include "core/generic_device.h"
#include "core/outside_libraries.h"
#include "core/text.h"
#include "core/translations.h"
#include "core/utilities.h"
#include "zorek_lyn36.h"

namespace {

// Device-name information items.
constexpr int info_type_name = 1;
constexpr int info_state = 2;
constexpr int info_serial_number = 4;

// Driver-version selects.
constexpr unsigned int select_ox9162 = 0;
constexpr unsigned int select_ftd2xx = 1;
constexpr unsigned int select_ox952 = 2;

// How much of a configured text a log line shows.
constexpr size_t logged_text_bytes = 64;

// A configured text as a log line shows it: control bytes as \xNN, cut after
// logged_text_bytes bytes.
std::string loggable(const std::string& text) {
    std::string shown;
    for (size_t i = 0; i < text.size() && i < logged_text_bytes; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7F) shown += printf_to_string("\\x%02X", byte);
        else shown += text[i];
    }
    if (text.size() > logged_text_bytes) shown += "...";
    return shown;
}

// Why a library parameter of the configuration is not taken, "" for one that
// is never taken from a file, or null for one a set would take.
const char* unusable_library_parameter_reason(const LocalesManager& locales, const Parameter& record) {
    // The languages are those built in, whatever a file claims.
    if (record.param >= language_count_parameter) return "";
    if (record.param != language_parameter) return nullptr;
    if (record.type != parameter_has_number) return "not of type 1";
    if (!find_locale_by_id(locales, record.num)) return "no such language";
    return nullptr;
}

template <class T>
T& require(T* pointer) {
    if (!pointer) throw Error(10);
    return *pointer;
}

} // namespace

Lyn36Library::ExtraBus::ExtraBus(std::vector<DevicesProvider*> list) {
    providers.assign(list.begin(), list.end());
}

Lyn36Library::Lyn36Library(Configuration* configuration, OwnedBuses real_buses,
                           std::vector<DevicesProvider*> extra_providers)
    : owned_buses(std::move(real_buses)), extra_bus(std::move(extra_providers)), configuration(configuration) {
    // Test providers come first: they stand in for hardware the real buses may see too.
    buses = {&extra_bus};
    for (const auto& bus : owned_buses) buses.push_back(bus.get());
    set_default_parameters();
}

Lyn36Library::~Lyn36Library() {
    // Open devices stop their threads before anything they use goes away.
    close_entries();
    {
        std::lock_guard lock(handles_mutex);
        open_handles.clear();
    }
    entries.clear();
    for (GenericBus* bus : buses) bus->close_all();
}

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
    library_parameters.entry(language_parameter) = {language_parameter, 0.0, "", parameter_has_number};
    library_parameters.entry(language_count_parameter) = {language_count_parameter, 2.0, "", parameter_has_number};
    library_parameters.entry(first_language_name_parameter) = {first_language_name_parameter, 0.0, "cs_CZ",
                                                               parameter_has_text};
    library_parameters.entry(first_language_name_parameter + 1) = {first_language_name_parameter + 1, 0.0, "en_US",
                                                                   parameter_has_text};
    apply_language();
}

void Lyn36Library::apply_language() {
    const Parameter& language = library_parameters.entry(language_parameter);
    language_name = activate_language_by_id(locales, language.num);
}

const std::vector<std::unique_ptr<Lyn36Library::KnownType>>& Lyn36Library::type_list() const {
    std::call_once(types_listed, [this] {
        std::vector<std::unique_ptr<KnownType>> listed;
        for (GenericBus* bus : buses) {
            for (DeviceFactory factory : bus->types()) {
                auto type = std::make_unique<KnownType>();
                type->factory = factory;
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

// ---- configuration and entries

void Lyn36Library::reload_configuration() {
    ClosingDevices closing;
    reload_configuration(closing);
    closing.close_all();
}

void Lyn36Library::rebuild_entries() {
    ClosingDevices closing;
    rebuild_entries(closing);
    closing.close_all();
}

void Lyn36Library::reload_configuration(ClosingDevices& closing) {
    // The files are read and checked every time; parsing and rebuilding the
    // entries are skipped while neither document changed.
    ConfigurationStorage* storage = configuration->storage;
    LoadedDocuments documents;
    documents.handle_base = handle_base;
    if (storage) documents.per_user = storage->read(per_user_scope);

    bool local;
    bool per_user_parsed = false;
    if (loaded_documents && loaded_documents->per_user == documents.per_user) {
        local = loaded_documents->local;
    } else {
        loaded_documents.reset();
        configuration->load_document(documents.per_user);
        local = configuration->use_local_scope;
        per_user_parsed = true;
    }
    documents.local = local;
    if (!local && storage) documents.machine_wide = storage->read(machine_wide_scope);

    if (loaded_documents && *loaded_documents == documents) {
        update_existing_parameters(library_parameters, configuration->library);
        return;
    }
    loaded_documents.reset();
    if (!per_user_parsed) configuration->load_document(documents.per_user);
    if (!local) configuration->load_document(documents.machine_wide);
    rebuild_entries(closing);
    loaded_documents = std::move(documents);
}

void Lyn36Library::rebuild_entries(ClosingDevices& closing) {
    // An entry that is the same device at the same position keeps its attached
    // device, open or not: reading the list must not stop another device.
    struct Planned {
        std::unique_ptr<ConfiguredDevice> entry;
        ConfiguredDevice* kept_from = nullptr;
    };
    std::vector<Planned> planned;
    std::set<std::string> listed_aliases;
    int handle = handle_base;
    for (const auto& configured : configuration->devices) {
        GenericDevice* type = find_type(configured->device_type);
        if (!type) continue;
        Planned plan{configured->clone()};
        leave_out_unusable_aliases(*plan.entry, listed_aliases);
        plan.entry->id = handle++;
        plan.entry->type = type;
        const size_t position = planned.size();
        if (position < entries.size()) {
            ConfiguredDevice& old = *entries[position];
            if (old.instance && old.id == plan.entry->id && old.type == type &&
                old.unique_identifier == plan.entry->unique_identifier)
                plan.kept_from = &old;
        }
        planned.push_back(std::move(plan));
    }
    // An open device whose entry changed is closed; never from its own thread,
    // and then nothing changes.
    auto kept = [&](const ConfiguredDevice& old) {
        for (const Planned& plan : planned)
            if (plan.kept_from == &old) return true;
        return false;
    };
    // Nor when waiting for its close could close a cycle of waits.
    std::vector<DeviceWait> waits;
    for (const auto& old : entries) {
        if (!old->instance || !old->instance->opened || old->instance->closing || kept(*old)) continue;
        if (old->instance->runs_on_this_thread()) throw Error(100);
        waits.emplace_back(old->instance.get());
    }

    next_handle = handle;
    leave_out_unusable_library_parameters();
    update_existing_parameters(library_parameters, configuration->library);
    std::deque<std::unique_ptr<ConfiguredDevice>> old_entries = std::move(entries);
    entries.clear();
    for (Planned& plan : planned) {
        ConfiguredDevice& entry = *plan.entry;
        if (plan.kept_from) {
            ConfiguredDevice& old = *plan.kept_from;
            entry.instance = std::move(old.instance);
            entry.current_alias = old.current_alias;
            auto alias = entry.aliases.find(entry.current_alias);
            entry.instance->alias_parameters = alias != entry.aliases.end() ? &alias->second : nullptr;
        }
        entries.push_back(std::move(plan.entry));
    }
    for (const auto& old : old_entries) take_out_of_service(*old, closing);
    publish_open_devices();
    // What was not kept and is not open goes now; the open ones go with closing.
    old_entries.clear();
}

void Lyn36Library::leave_out_unusable_aliases(ConfiguredDevice& entry, std::set<std::string>& listed) {
    for (auto alias = entry.aliases.begin(); alias != entry.aliases.end();) {
        const char* reason = alias_name_problem_log_text(alias_name_problem(alias->first));
        if (!reason && !listed.insert(alias->first).second) reason = "used by an earlier device";
        if (!reason) {
            ++alias;
            continue;
        }
        main_log().log("alias '%s' of device %s is left out: %s", loggable(alias->first).c_str(),
                       loggable(entry.unique_identifier).c_str(), reason);
        entry.left_out_aliases.insert(*alias);
        alias = entry.aliases.erase(alias);
    }
}

void Lyn36Library::leave_out_unusable_library_parameters() {
    ParameterMap& configured = configuration->library;
    left_out_library_parameters.clear();
    for (auto record = configured.begin(); record != configured.end();) {
        const char* reason = unusable_library_parameter_reason(locales, record->second);
        if (!reason) {
            ++record;
            continue;
        }
        if (*reason)
            main_log().log("library parameter %d of the configuration (number %g, type %d) is ignored: %s",
                           record->first, record->second.num, record->second.type, reason);
        left_out_library_parameters.insert(*record);
        record = configured.erase(record);
    }
}

ConfiguredDevice* Lyn36Library::find_entry_by_name(const std::string& alias) const {
    for (const auto& entry : entries)
        if (entry->aliases.count(alias)) return entry.get();
    return nullptr;
}

ConfiguredDevice& Lyn36Library::find_entry(unsigned int handle) const {
    for (const auto& entry : entries)
        if (static_cast<unsigned int>(entry->id) == handle) return *entry;
    throw Error(2);
}

void Lyn36Library::save_alias_parameters(const ConfiguredDevice& entry) {
    auto alias = entry.aliases.find(entry.current_alias);
    if (alias == entry.aliases.end()) throw Error(6);

    Configuration per_user(configuration->storage);
    read_stored_document(per_user, per_user_scope);
    const int scope = per_user.use_local_scope ? per_user_scope : machine_wide_scope;
    Configuration document(configuration->storage);
    read_stored_document(document, scope);

    for (const auto& stored : document.devices) {
        if (stored->unique_identifier != entry.unique_identifier) continue;
        auto stored_alias = stored->aliases.find(entry.current_alias);
        if (stored_alias == stored->aliases.end()) continue;
        stored_alias->second = alias->second;
        document.save(scope);
        return;
    }
    throw Error(6);
}

// ---- hardware

void Lyn36Library::rescan() {
    if (devices_cache && scanned) return;
    // The lists the scan enumerates belong to the process, not to this copy.
    DeviceListsLock device_lists;
    scanned = true;
    scan_failure.reset();
    for (GenericBus* bus : buses) {
        bus->close_all();
        std::optional<Error> failure = bus->scan();
        if (failure && !scan_failure) scan_failure = failure;
    }
}

std::deque<GenericDevice*> Lyn36Library::found_devices() const {
    std::deque<GenericDevice*> found;
    for (GenericBus* bus : buses) found.insert(found.end(), bus->found().begin(), bus->found().end());
    return found;
}

bool Lyn36Library::connect(ConfiguredDevice& entry) {
    // An open device is never replaced nor closed by a lookup: it answers for
    // itself, and a vanished one through its own calls.
    if (entry.instance && (entry.instance->opened || entry.instance->closing)) return true;
    rescan();
    for (GenericDevice* found : found_devices()) {
        if (found->unique_identifier != entry.unique_identifier) continue;
        if (!entry.instance || entry.instance->has_other_identity(*found)) {
            entry.attach(*found);
        } else if (!entry.instance->opened) {
            entry.instance->follow_found_device(*found);
        }
        return true;
    }
    entry.detach();
    if (scan_failure) throw *scan_failure;
    return false;
}

void Lyn36Library::open_device(ConfiguredDevice& entry, const std::string& alias) {
    entry.check_type();
    // From the scan that finds the device to its open, no other copy of this
    // library in the process enumerates.
    DeviceListsLock device_lists;
    if (entry.instance && entry.instance->opened) {
        ClosingDevices closing;
        take_out_of_service(entry, closing);
        closing.close_all();
    }
    // Another thread still closes it: a fresh copy takes its place.
    if (entry.instance && entry.instance->closing) entry.detach();
    if (!connect(entry)) throw Error(54);
    auto configured = entry.aliases.find(alias);
    entry.instance->alias_parameters = configured != entry.aliases.end() ? &configured->second : nullptr;
    entry.instance->open();
    entry.current_alias = alias;
    publish_open_devices();
}

void Lyn36Library::take_out_of_service(ConfiguredDevice& entry, ClosingDevices& closing) {
    // A device is closed once: one that is closing already is another's.
    if (!entry.instance || !entry.instance->opened || entry.instance->closing) return;
    if (entry.instance->runs_on_this_thread()) throw Error(100);
    DeviceWait wait(entry.instance.get());
    entry.instance->closing = true;
    closing.add(entry.instance, std::move(wait));
    in_closing.push_back(entry.instance);
    publish_open_devices();
}

OwnedDevice Lyn36Library::closing_device_of(const ConfiguredDevice& entry) {
    std::erase_if(in_closing, [](const std::weak_ptr<GenericDevice>& device) {
        const OwnedDevice alive = device.lock();
        return !alive || !alive->closing;
    });
    if (entry.instance && entry.instance->closing) return entry.instance;
    for (const auto& device : in_closing)
        if (OwnedDevice alive = device.lock(); alive && alive->unique_identifier == entry.unique_identifier)
            return alive;
    return nullptr;
}

void Lyn36Library::close_device(ConfiguredDevice& entry) {
    entry.opened_device();
    ClosingDevices closing;
    take_out_of_service(entry, closing);
    closing.close_all();
}

void Lyn36Library::close_handle(unsigned int handle) {
    ClosingDevices closing;
    {
        std::lock_guard lock(library_mutex);
        ConfiguredDevice& entry = find_entry(handle);
        entry.opened_device();
        take_out_of_service(entry, closing);
    }
    closing.close_all();
}

void Lyn36Library::publish_open_devices() {
    std::map<unsigned int, OwnedDevice> open;
    for (const auto& entry : entries)
        if (entry->instance && entry->instance->opened && !entry->instance->closing)
            open.emplace(static_cast<unsigned int>(entry->id), entry->instance);
    std::lock_guard lock(handles_mutex);
    open_handles.swap(open);
}

Lyn36Library::DeviceCall Lyn36Library::call_device(unsigned int handle) {
    {
        std::lock_guard lock(handles_mutex);
        auto found = open_handles.find(handle);
        // A device leaves this table before its close takes the call lock
        // exclusively, so this never waits; a try says so to lock-order
        // checkers too (a call may itself take the device-lists lock, which
        // an open holds while it publishes this table).
        if (found != open_handles.end()) {
            std::shared_lock call(found->second->call_mutex(), std::try_to_lock);
            if (call.owns_lock()) return DeviceCall(found->second, std::move(call));
        }
    }
    // Not open: the entry says why.
    std::lock_guard lock(library_mutex);
    find_entry(handle).opened_device();
    throw Error(50);
}

// ---- parameters and information

void Lyn36Library::get_parameter(unsigned int handle, unsigned int id, double* number, char* text, int* type) {
    if (id >= static_cast<unsigned int>(first_library_parameter)) {
        ::get_parameter(library_parameters, static_cast<int>(id), number, text, type);
        return;
    }
    find_entry(handle).opened_device().get_parameter(static_cast<int>(id), number, text, type);
}

void Lyn36Library::set_parameter(unsigned int handle, unsigned int id, double number, const char* text, int type,
                                 int save) {
    if (id >= static_cast<unsigned int>(first_library_parameter)) {
        // 400-402 describe the languages built in: the language is all a caller sets.
        if (id != static_cast<unsigned int>(language_parameter)) throw Error(9);
        // Checked before anything is stored; a language no locale has puts the old record back.
        const Parameter previous = ::set_parameter(library_parameters, static_cast<int>(id), number, text, type);
        try {
            apply_language();
        } catch (...) {
            library_parameters[static_cast<int>(id)] = previous;
            throw;
        }
        return;
    }

    ConfiguredDevice& entry = find_entry(handle);
    GenericDevice& device = entry.opened_device();
    const int parameter_id = static_cast<int>(id);
    ParameterMap* alias = nullptr;
    if (save) {
        auto found = entry.aliases.find(entry.current_alias);
        if (found == entry.aliases.end()) throw Error(6);
        if (!found->second.count(parameter_id)) throw Error(9);
        alias = &found->second;
    }
    const std::optional<Parameter> device_previous = device.parameter_record(parameter_id);
    device.set_parameter(parameter_id, number, text, type);
    if (!alias) return;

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
    if (!parameters_dialog) throw Error(3, "%s", translate_message("parameters dialog not available"));

    bool save_permanently = false;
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
    // The outputs an item needs are checked before anything is looked up.
    switch (what) {
    case info_type_name:
    case info_serial_number:
        require(text);
        require(type);
        break;
    case info_state:
        require(number);
        require(type);
        break;
    default:
        break;
    }
    ConfiguredDevice* entry = find_entry_by_name(alias ? alias : "");
    if (!entry) {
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
        DeviceListsLock device_lists;
        connect(*entry);
        *number = entry->state();
        *type = parameter_has_number;
        break;
    }
    case info_serial_number:
        copy_utf8_bounded(text, ZK_TEXT_SIZE, entry->serial_number.c_str());
        *type = parameter_has_text;
        break;
    default:
        break;
    }
}

void Lyn36Library::driver_version(int* library_version_out, int* driver_version_out, unsigned int select) {
    require(library_version_out) = library_version;
    int& driver = require(driver_version_out);
    switch (select) {
    case select_ox9162:
        if (!ox9162_library().loaded()) throw Error(4);
        driver = ox9162_library().OX9162_InterfaceVersion();
        break;
    case select_ftd2xx: {
        if (!ftd2xx_library().loaded()) throw Error(4);
        uint32_t version = 0;
        const FT_STATUS status = ftd2xx_library().FT_GetLibraryVersion(&version);
        if (status != FT_OK) throw FtdiD2xxProviderError("FT_GetLibraryVersion", status);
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
