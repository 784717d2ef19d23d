#pragma once
// One library instance: its buses and device types, the library-wide
// parameters and language, the device entries built from the configuration,
// connecting entries to found hardware, opening and closing devices, and the
// last error of the C interface.
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <vector>

#include "core/closing_devices.h"
#include "core/configured_device.h"
#include "core/error.h"
#include "core/generic_bus.h"
#include "core/last_error.h"
#include "core/locales.h"
#include "core/parameter.h"
#include "zorek_lyn36_version.h"

class Configuration;
class DevicesProvider;

// Library-wide parameters.
constexpr int language_parameter = 350;
constexpr int language_count_parameter = 400;
constexpr int first_language_name_parameter = 401;

// This library's version, major * 100 + minor.
constexpr int library_version = ZK_VERSION_MAJOR * 100 + ZK_VERSION_MINOR;

// The parameters dialog of an open device: returns whether it was accepted and
// sets save_permanently when the user asked to store the values.
using ParametersDialogStep = std::function<bool(ConfiguredDevice& entry, bool& save_permanently)>;

// The buses a library scans, in scan order; its owner builds them.
using OwnedBuses = std::vector<std::unique_ptr<GenericBus>>;

class Lyn36Library {
public:
    // buses: the real buses (USB, then PCI) in scan order. extra_providers
    // (not owned) join the buses' providers: their models join the known
    // types and their devices every scan, ahead of the real buses'. Tests use
    // them.
    Lyn36Library(Configuration* configuration, OwnedBuses buses, std::vector<DevicesProvider*> extra_providers = {});
    Lyn36Library(const Lyn36Library&) = delete;
    Lyn36Library& operator=(const Lyn36Library&) = delete;
    virtual ~Lyn36Library();

    // ---- types
    // The known types, sorted by name, are listed from the buses' model
    // tables at the first call that needs them; a type's prototype is built
    // when it is first asked for. Both are kept for the library's lifetime and
    // may be asked for from any thread.
    int known_type_count() const { return static_cast<int>(type_list().size()); }
    // The name of the known type at index, without building its prototype.
    const std::string& known_type_name(int index) const { return type_list().at(static_cast<size_t>(index))->name; }
    GenericDevice& known_type(int index) const { return prototype_of(*type_list().at(static_cast<size_t>(index))); }
    // The first prototype of all types (placeholders included) with that name, or null.
    GenericDevice* find_type(const std::string& type_name) const;

    // ---- the library lock
    // Held by every operation that reads or rebuilds the entries, the
    // providers' lists or the attached devices. Calls on an open device never
    // take it: they reach the device through call_device.
    std::mutex& mutex() { return library_mutex; }

    // A call's hold on an open device: the device stays alive and open until
    // the call returns.
    class DeviceCall {
    public:
        DeviceCall(OwnedDevice device, std::shared_lock<std::shared_mutex> lock)
            : device_(std::move(device)), lock_(std::move(lock)) {}
        GenericDevice& device() const { return *device_; }

    private:
        OwnedDevice device_;
        std::shared_lock<std::shared_mutex> lock_;
    };
    // The open device of handle, without the library lock; the entry's
    // error (2, 3, 54, 50) when there is none.
    DeviceCall call_device(unsigned int handle);

    // ---- configuration and entries
    // Rereads the per-user document, then the scope it selects, and rebuilds
    // the entries. A failing read leaves the entries as they were. Open
    // devices whose entry changed are moved into closing (Error 100, and
    // nothing rebuilt, when one of them runs the calling thread or waiting
    // for its close could close a cycle of waits).
    void reload_configuration(ClosingDevices& closing);
    void rebuild_entries(ClosingDevices& closing);
    // The same, closing at once; only where no other thread uses the library.
    void reload_configuration();
    void rebuild_entries();
    ConfiguredDevice* find_entry_by_name(const std::string& alias) const;
    // Error 2 when no entry has that handle.
    ConfiguredDevice& find_entry(unsigned int handle) const;
    const std::deque<std::unique_ptr<ConfiguredDevice>>& device_entries() const { return entries; }
    // Stores the parameters of entry's current alias into the selected scope's
    // document, changing nothing else in it; Error 6 when the document has no
    // such device and alias (nothing is written).
    void save_alias_parameters(const ConfiguredDevice& entry);

    // ---- the administration program's operations
    // Defined in the administration library (src/administration), which only
    // the administration program and its tests link. None takes the library
    // lock: the administration program calls them on its GUI thread, with no
    // device of the library open but for the moment of a device information
    // query.

    // Reads exactly that scope (whole or not at all, Error 903 naming the
    // file), then rebuilds the entries; a failing read changes nothing.
    void load_configuration(int scope);
    // Rereads the scope's stored document in the same way (a failure writes
    // nothing), replaces its devices by store_entries' list and writes it.
    void save_configuration(int scope);
    // Reads an export file whole (Error 903 naming the file and the reason),
    // then rebuilds the entries; a failing read changes nothing.
    void import_configuration(const std::string& path);
    // store_entries, then the encoded document into path, replaced whole or
    // not at all; a write failure is Error 903 "<reason>: <path>".
    void export_configuration(const std::string& path);
    // The configuration's devices := copies of the entries in entry order
    // with their left-out aliases, then the configuration's devices of a type this library does not know,
    // in their order (a newer version's file keeps them).
    void store_entries();
    // Deletes every entry, last first; next_handle stays.
    void remove_all_devices();
    // Deletes that very entry; one not in the list changes nothing.
    void remove_device(const ConfiguredDevice* entry);
    // "<type name>_<i>" for the first i from 0 that no alias of any entry
    // has; after 1000000 tries the name for 999999 all the same.
    std::string make_alias_name(const ConfiguredDevice& entry) const;
    // make_alias_name, then add_alias; returns the name.
    std::string add_default_alias(ConfiguredDevice& entry);
    // False, changing nothing, when new_name is empty, one the library would
    // not list (alias_name_problem), or used by any alias of any entry (its
    // own name included), or entry has no alias old_name.
    // Else the alias takes the new name with its parameters.
    bool rename_alias(ConfiguredDevice& entry, const std::string& old_name, const std::string& new_name);
    // Rescans (unless cached) and appends an entry, numbered from
    // next_handle, for every found device whose identifier no entry has yet
    // (one per identifier); usable types get a default alias. Then raises
    // the scan's first failure, if any; the new entries stay.
    void add_found_devices();
    // connect, then the entry's state (0 to 3).
    int device_state(ConfiguredDevice& entry);

    // One bus scan for the guard's lifetime; nested guards share the outer
    // one's scan.
    class AcquireDevicesCache {
    public:
        explicit AcquireDevicesCache(Lyn36Library& library);
        AcquireDevicesCache(const AcquireDevicesCache&) = delete;
        AcquireDevicesCache& operator=(const AcquireDevicesCache&) = delete;
        virtual ~AcquireDevicesCache();

    private:
        Lyn36Library* library;
        bool previous;
    };

    // ---- hardware
    void rescan();
    std::deque<GenericDevice*> found_devices() const;
    // The buses in scan order (the test providers' bus, USB, PCI).
    const std::deque<GenericBus*>& bus_list() const { return buses; }
    // Attaches the found device with the entry's identifier (keeping an
    // attached device of the same identifier). Nothing found: detaches, raises
    // the first scan failure if there was one, else returns false.
    bool connect(ConfiguredDevice& entry);
    // Opens the entry's device for an alias; a device that is already open is
    // closed and opened again. The hardware is always looked up afresh, so a
    // kept device follows its hardware when other devices came or went.
    void open_device(ConfiguredDevice& entry, const std::string& alias);
    // Moves the entry's open device into closing, out of reach of new calls,
    // with the calling thread's wait for it registered; Error 100 when it
    // runs the calling thread or that wait could close a cycle. A closed
    // device stays; one that is closing already is left to its closer.
    void take_out_of_service(ConfiguredDevice& entry, ClosingDevices& closing);
    // A device still closing that an open of entry must wait for: its own,
    // or one of an earlier entry on the same hardware; null when none.
    OwnedDevice closing_device_of(const ConfiguredDevice& entry);
    // Closes the entry's open device (Errors 3, 54, 50, 100, and the close's
    // own) at once; only where no other thread uses the library.
    void close_device(ConfiguredDevice& entry);
    // Closes the open device of handle: the library lock is taken to find it
    // and released before the device's threads are joined.
    void close_handle(unsigned int handle);

    // ---- parameters and information
    void get_parameter(unsigned int handle, unsigned int id, double* number, char* text, int* type);
    void set_parameter(unsigned int handle, unsigned int id, double number, const char* text, int type, int save);
    void edit_parameters(unsigned int handle);
    // The items of an alias: the type name and serial number answer in text,
    // the state in number; the outputs an item answers in are the caller's,
    // checked by the export.
    static constexpr int info_type_name = 1;
    static constexpr int info_state = 2;
    static constexpr int info_serial_number = 4;
    void device_name_info(const char* alias, int what, double* number, char* text, int* type);
    void driver_version(int& library_version, int& driver_version, unsigned int select);
    // Applies parameter 350; Error 12 when no locale has that id.
    void apply_language();
    const std::string& language() const { return language_name; }
    ParameterMap& library_parameter_map() { return library_parameters; }

    // The dialog step of edit_parameters; empty until the parameters dialog exists.
    ParametersDialogStep parameters_dialog;

    LastError last_error;
    int handle_base = 0;
    bool devices_cache = false;

protected:
    void set_default_parameters();

private:
    // A bus made of the providers a test hands in.
    class ExtraBus : public GenericBus {
    public:
        explicit ExtraBus(std::vector<DevicesProvider*> list);
        const char* name() const override { return "EXTRA"; }
    };

    // A model of the buses' providers and, once asked for, its prototype.
    struct KnownType {
        std::string name;
        DeviceFactory factory = nullptr;
        std::once_flag built;
        std::unique_ptr<GenericDevice> prototype; // set once built is passed
    };
    // Every model of the buses' providers, sorted by type name (stable).
    const std::vector<std::unique_ptr<KnownType>>& type_list() const;
    GenericDevice& prototype_of(KnownType& type) const;

    void close_entries() noexcept;
    // Takes out of a new entry the aliases the C interface could not list
    // and open by their names (too long, a zero byte or a control character,
    // or listed already), one log line each, into its left-out aliases: the
    // file keeps them.
    static void leave_out_unusable_aliases(ConfiguredDevice& entry, std::set<std::string>& listed);
    // Takes out of the loaded library section what a set would refuse (one
    // log line each) and what only the locales say (400 and up).
    void leave_out_unusable_library_parameters();
    // Makes the open devices of the entries the ones call_device finds.
    void publish_open_devices();

    std::mutex library_mutex;
    // Guards open_handles; taken under the library lock or alone, never the reverse.
    std::mutex handles_mutex;
    std::map<unsigned int, OwnedDevice> open_handles;
    // Devices taken out of service whose close may still run.
    std::vector<std::weak_ptr<GenericDevice>> in_closing;
    LocalesManager locales;
    std::string language_name;
    OwnedBuses owned_buses;
    ExtraBus extra_bus;
    std::deque<GenericBus*> buses;
    Configuration* configuration;
    std::deque<std::unique_ptr<ConfiguredDevice>> entries;
    int next_handle = 0;
    mutable std::once_flag types_listed;
    mutable std::vector<std::unique_ptr<KnownType>> known_types; // complete once types_listed is passed
    ParameterMap library_parameters;
    // What leave_out_unusable_library_parameters took out; an export keeps it.
    ParameterMap left_out_library_parameters;
    bool scanned = false;
    std::optional<Error> scan_failure; // first failure of the last scan

    // What the last reload built its entries from; an unchanged document is
    // not parsed again.
    struct LoadedDocuments {
        std::optional<std::string> per_user, machine_wide;
        bool local = false; // the per-user document selects itself
        int handle_base = 0;
        bool operator==(const LoadedDocuments&) const = default;
    };
    std::optional<LoadedDocuments> loaded_documents;
};
