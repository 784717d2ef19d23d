// The library's device entries, rebuilt from the configuration: reading the
// documents, keeping what did not change, leaving out what the C interface
// could not offer, and writing an alias's parameters back.
#include "core/lyn36_library.h"

#include <set>

#include "core/alias_names.h"
#include "core/configuration.h"
#include "core/configuration_reading.h"
#include "core/configuration_storage.h"
#include "core/file_logger.h"
#include "core/generic_device.h"
#include "core/utilities.h"

namespace {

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

} // namespace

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
