#pragma once
// The fixture: YAML that describes the virtual devices and settings.
//
//   settings: {timeout_scale: 0.05}
//   cards:   [{bridge: ox952, device_id: 0x302, bus: 3, slot: 12, model: register-file}]
//   modules: [{model: loopback, vid: 0xB3C0, pid: 0x919F, interfaces: [{serial: 930X7}, {serial: 931X7}]}]
//
// Cards: bridge, device_id, bus, slot, model, options. Modules: model, serial,
// description, options, and overrides of vid, pid, type, port, interfaces
// (each with serial and description), and list_position (the module's place
// in D2XX's enumeration order, 0 = first; default: after the modules present).
// Numbers are decimal or 0x-hex.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "card_model.h"

namespace sim {

class FixtureError : public std::runtime_error {
public:
    FixtureError(int line, const std::string& reason) : std::runtime_error(reason), line_(line) {}
    int line() const { return line_; } // 1-based; 0 when unknown

private:
    int line_;
};

struct CardSpec {
    Bridge bridge;
    uint32_t device_id;
    uint32_t bus;
    uint32_t slot;
    std::string model; // empty: the one registered for the device id
    Options options;
    int line;
};

struct InterfaceSpec {
    std::optional<std::string> serial;
    std::optional<std::string> description;
};

struct ModuleSpec {
    std::string model; // empty: the one registered for vid:pid
    std::optional<std::string> serial;
    std::optional<std::string> description;
    std::optional<uint32_t> vid, pid, type, port;
    std::optional<uint32_t> list_position;
    std::vector<InterfaceSpec> interfaces; // empty: the model's
    Options options;
    int line;
};

struct SettingSpec {
    std::string name;
    double value;
    int line;
};

struct FixtureDocument {
    std::vector<SettingSpec> settings;
    std::vector<CardSpec> cards;
    std::vector<ModuleSpec> modules;
};

// Throw FixtureError naming the line and the reason.
FixtureDocument parse_fixture(const std::string& text);
CardSpec parse_card_entry(const std::string& text);
ModuleSpec parse_module_entry(const std::string& text);

} // namespace sim
