/*
 * Implements the configured-device record. An attached device is held through a shared pointer
 * whose deleter closes the device before deleting it. The record's checks yield the library's
 * error codes and states, and clone copies only the configuration part. read and emit handle one
 * device element of the document with the helpers from configuration_yaml, and emit writes the
 * same keys that read requires.
 */
#include "core/configured_device.h"

#include <yaml-cpp/yaml.h>

#include "core/configuration_yaml.h"
#include "core/error.h"
#include "core/generic_device.h"

void CloseAndDeleteDevice::operator()(GenericDevice* device) const noexcept {
    // close stops the device's threads and releases its hardware; deleting a
    // device that still acquires would end the host process.
    try {
        // The deleter is noexcept, so any failure from close is swallowed and the device is
        // deleted anyway.
        device->close();
    } catch (...) {
    }
    delete device;
}

OwnedDevice own_device(std::unique_ptr<GenericDevice> device) {
    return OwnedDevice(device.release(), CloseAndDeleteDevice{});
}

ConfiguredDevice::~ConfiguredDevice() = default;

void ConfiguredDevice::check_type() const {
    if (!type || !type->is_usable_type()) throw Error(3);
}

GenericDevice& ConfiguredDevice::opened_device() const {
    check_type();
    if (!instance) throw Error(54);
    // A device whose close has begun counts as not open: Error 50, not a usable device.
    if (!instance->opened || instance->closing) throw Error(50);
    return *instance;
}

void ConfiguredDevice::attach(const GenericDevice& found) {
    // The old device is released before found is cloned; its close runs when the last share,
    // possibly on another thread, drops.
    instance.reset();
    instance = own_device(found.clone());
}

int ConfiguredDevice::state() const {
    // The type is checked first, so a placeholder type reports unknown even when a device is
    // attached.
    if (!type || !type->is_usable_type()) return state_unknown_device;
    if (!instance) return state_not_connected;
    // An open device answers for itself; one being closed is still busy.
    if (instance->opened || instance->closing) return state_occupied;
    return instance->is_available() ? state_available : state_occupied;
}

std::unique_ptr<ConfiguredDevice> ConfiguredDevice::clone() const {
    // instance and current_alias are not copied, so the copy starts detached.
    auto copy = std::make_unique<ConfiguredDevice>();
    copy->type = type;
    copy->id = id;
    copy->device_type = device_type;
    copy->unique_identifier = unique_identifier;
    copy->readable_unique_identifier = readable_unique_identifier;
    copy->serial_number = serial_number;
    copy->aliases = aliases;
    copy->left_out_aliases = left_out_aliases;
    return copy;
}

void ConfiguredDevice::read(const YAML::Node& node) {
    unique_identifier = required_string(node, "unique_identifier");
    readable_unique_identifier = required_string(node, "readable_unique_identifier");
    device_type = required_string(node, "device_type");
    serial_number = required_string(node, "serial_number");
    read_aliases(required_key(node, "aliases"));
}

void ConfiguredDevice::read_aliases(const YAML::Node& node) {
    // A null "aliases:" value or a scalar adds nothing and raises no error.
    if (!node.IsSequence()) return;
    for (const auto& element : node) {
        // The alias exists from here on, even when its parameters fail to read.
        ParameterMap& parameters = aliases[required_string(element, "name")];
        read_parameters(required_key(element, "parameters"), parameters);
    }
}

void ConfiguredDevice::emit(YAML::Emitter& emitter) const {
    emitter << YAML::BeginMap;
    emit_string(emitter, "unique_identifier", unique_identifier);
    emit_string(emitter, "readable_unique_identifier", readable_unique_identifier);
    emit_string(emitter, "device_type", device_type);
    emit_string(emitter, "serial_number", serial_number);
    emitter << YAML::Key << "aliases" << YAML::Value;
    begin_sequence(emitter, aliases.empty());
    // AliasMap iterates in byte-wise name order, so aliases are written sorted, not in the order
    // they were read.
    for (const auto& [name, parameters] : aliases) {
        emitter << YAML::BeginMap;
        emit_string(emitter, "name", name);
        emitter << YAML::Key << "parameters" << YAML::Value;
        emit_parameter_list(emitter, parameters);
        emitter << YAML::EndMap;
    }
    emitter << YAML::EndSeq << YAML::EndMap;
}
