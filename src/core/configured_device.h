#pragma once
// One configured device: which hardware it is bound to, its type and identity,
// and its aliases with their parameter values. The library uses the same record
// as its device entry (handle, type prototype, attached device).
#include <map>
#include <memory>
#include <string>

#include "core/parameter.h"

class GenericDevice;

namespace YAML {
class Emitter;
class Node;
} // namespace YAML

// Owns an attached device: closes it (which stops its threads) before deleting it.
struct CloseAndDeleteDevice {
    void operator()(GenericDevice* device) const noexcept;
};
// Shared: a call in progress on another thread keeps the device it runs on
// alive while the library closes or replaces it.
using OwnedDevice = std::shared_ptr<GenericDevice>;
// Takes device over with the close-and-delete rule.
OwnedDevice own_device(std::unique_ptr<GenericDevice> device);

// Aliases by name, ordered byte-wise.
using AliasMap = std::map<std::string, ParameterMap>;

struct ConfiguredDevice {
    GenericDevice* type = nullptr; // the type prototype, not owned; set by the library
    OwnedDevice instance;          // the attached clone of the found hardware
    int id = 0;                    // the handle, assigned at every rebuild
    std::string current_alias;     // alias under which instance was opened
    std::string device_type;       // type_name of the model
    std::string unique_identifier; // binds the record to found hardware
    std::string readable_unique_identifier;
    std::string serial_number;
    AliasMap aliases;
    // Aliases read from the document that the library cannot offer; a save
    // writes them back as they were read.
    AliasMap left_out_aliases;

    ConfiguredDevice() = default;
    ConfiguredDevice(const ConfiguredDevice&) = delete;
    ConfiguredDevice& operator=(const ConfiguredDevice&) = delete;
    virtual ~ConfiguredDevice();

    // The same type, id, identity and aliases (left-out ones too); no attached
    // device, no current alias.
    std::unique_ptr<ConfiguredDevice> clone() const;

    // Reads the four identity strings and the aliases of a document's device
    // element; a missing key or a value of the wrong kind is a YAML::Exception.
    void read(const YAML::Node& node);
    // Adds the aliases of a sequence of {name, parameters}; a name that occurs
    // twice merges both parameter lists. A node that is not a sequence adds nothing.
    void read_aliases(const YAML::Node& node);
    void emit(YAML::Emitter& emitter) const;

    // Device states as the library reports them.
    static constexpr int state_not_connected = 0;
    static constexpr int state_available = 1;
    static constexpr int state_occupied = 2;
    static constexpr int state_unknown_device = 3;
    static constexpr int state_not_configured = 4;

    // Error 3 when the type is a placeholder the library cannot drive.
    void check_type() const;
    // The attached device when it is open: Error 3 (placeholder type), 54 (no
    // device attached) or 50 (attached but closed) otherwise.
    GenericDevice& opened_device() const;
    // A new clone of found replaces the attached device (closed first).
    void attach(const GenericDevice& found);
    void detach() { instance.reset(); }

    // These three are defined in the administration library (src/administration).
    // The alias name (created empty when absent) gets every default parameter
    // of the type it does not hold yet; values it holds stay.
    void add_alias(const std::string& name);
    // Erases the alias with its parameters; an absent name changes nothing.
    void remove_alias(const std::string& name);
    // Type name, identifiers and serial number of found hardware.
    void set_identity(const GenericDevice& found);
    int state() const;
};
