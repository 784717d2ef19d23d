/*
 * Parses fixture YAML into a FixtureDocument of settings, card specs and module specs, and turns
 * each structural or value problem into a FixtureError that carries the 1-based line of the node
 * at fault. parse_fixture loads the text, checks the top-level keys, parses each setting, and
 * hands each cards and modules entry to card_of or module_of. parse_card_entry and
 * parse_module_entry run those same entry parsers on the YAML of one entry. Value checks in
 * Settings::parse and parse_number throw Refusal, which checked rethrows with the node's line.
 * Parsing stops at the first error.
 */
#include "fixture.h"

#include <yaml-cpp/yaml.h>

#include <initializer_list>

#include "numbers.h"
#include "refusal.h"
#include "settings.h"

namespace sim {

namespace {

// yaml-cpp marks are 0-based, so a node on the first line of the text gives 1, which matches
// FixtureError's 1-based line.
int line_of(const YAML::Node& node) { return node.Mark().line + 1; }

// Reports at the given node's own line, so an error points at the exact key or value and not at
// the entry around it.
[[noreturn]] void fail(const YAML::Node& node, const std::string& reason) { throw FixtureError(line_of(node), reason); }

void require_map(const YAML::Node& node, const char* what) {
    if (!node.IsMap()) fail(node, std::string(what) + " must be a map");
}

// Any key not in known fails at the key's own line, so a misspelled key such as "slott" is an
// error and is not quietly ignored.
void check_keys(const YAML::Node& node, const char* what, std::initializer_list<const char*> known) {
    for (const auto& item : node) {
        const std::string key = item.first.Scalar();
        bool found = false;
        for (const char* name : known) found = found || key == name;
        if (!found) fail(item.first, "unknown key '" + key + "' in " + what);
    }
}

// Lists and maps are refused here; key only names the field in the message.
std::string scalar(const YAML::Node& node, const char* key) {
    if (!node.IsScalar()) fail(node, std::string(key) + " must be a single value");
    return node.Scalar();
}

// Turns a Refusal of a value check into an error on the value's line.
template <class Check>
auto checked(const YAML::Node& node, Check&& check) {
    // The return type is deduced from check(); fail never returns, so the catch path needs no
    // value of its own.
    try {
        return check();
    } catch (const Refusal& refusal) {
        fail(node, refusal.what());
    }
}

// The bound is per field: slot passes max 31, so "32" is refused on the slot value's line.
uint32_t number(const YAML::Node& node, const char* key, uint32_t max) {
    const std::string text = scalar(node, key);
    return checked(node, [&] { return parse_number(text, max, key); });
}

// An absent options key gives an empty map; otherwise each value must be a scalar, and option
// names are not checked here.
Options options_of(const YAML::Node& node) {
    Options options;
    if (!node) return options;
    require_map(node, "options");
    for (const auto& item : node) options[item.first.Scalar()] = scalar(item.second, "an option");
    return options;
}

CardSpec card_of(const YAML::Node& node) {
    require_map(node, "a card");
    check_keys(node, "a card", {"bridge", "device_id", "bus", "slot", "model", "options"});
    // All four required keys are tested before any is read, so a missing one is reported at the
    // card's own line.
    for (const char* key : {"bridge", "device_id", "bus", "slot"})
        if (!node[key]) fail(node, std::string("a card needs ") + key);
    // Value-initialised so fields that are not read start at zero; line keeps the map's start for
    // errors that Hardware::install raises later.
    CardSpec card{};
    card.line = line_of(node);
    const std::string bridge = scalar(node["bridge"], "bridge");
    // Only these two names are accepted; any other fails at the bridge value.
    if (bridge == "ox9162") card.bridge = Bridge::ox9162;
    else if (bridge == "ox952") card.bridge = Bridge::ox952;
    else fail(node["bridge"], "unknown bridge '" + bridge + "' (ox9162 or ox952)");
    card.device_id = number(node["device_id"], "device_id", 0xFFFF);
    card.bus = number(node["bus"], "bus", 255);
    card.slot = number(node["slot"], "slot", 31);
    // When absent, model stays empty, and Hardware::add_card then takes the model registered for
    // the device id.
    if (node["model"]) card.model = scalar(node["model"], "model");
    card.options = options_of(node["options"]);
    return card;
}

ModuleSpec module_of(const YAML::Node& node) {
    require_map(node, "a module");
    check_keys(node, "a module",
               {"model", "serial", "description", "options", "vid", "pid", "type", "port", "interfaces", "list_position"});
    // Every module key is optional; an unset optional lets Hardware::add_module take the model's
    // or a generated value.
    ModuleSpec module{};
    module.line = line_of(node);
    if (node["model"]) module.model = scalar(node["model"], "model");
    if (node["serial"]) module.serial = scalar(node["serial"], "serial");
    if (node["description"]) module.description = scalar(node["description"], "description");
    if (node["vid"]) module.vid = number(node["vid"], "vid", 0xFFFF);
    if (node["pid"]) module.pid = number(node["pid"], "pid", 0xFFFF);
    if (node["type"]) module.type = number(node["type"], "type", 0xFFFF);
    // The 28-bit bound keeps port << 4 in Hardware::add_module within 32 bits: 0xFFFFFFF << 4 is
    // 0xFFFFFFF0.
    if (node["port"]) module.port = number(node["port"], "port", 0xFFFFFFF);
    if (node["list_position"]) module.list_position = number(node["list_position"], "list_position", 0xFFFF);
    module.options = options_of(node["options"]);
    if (const YAML::Node interfaces = node["interfaces"]) {
        // An empty list is refused, because an empty interfaces vector means "use the model's
        // interfaces".
        if (!interfaces.IsSequence() || interfaces.size() == 0)
            fail(interfaces, "interfaces must be a list of one or more entries");
        for (const YAML::Node& entry : interfaces) {
            InterfaceSpec interface;
            // A null entry (a blank list item) leaves both names unset, so the model's defaults
            // apply to that interface while the count still matches.
            if (!entry.IsNull()) {
                require_map(entry, "an interface");
                check_keys(entry, "an interface", {"serial", "description"});
                if (entry["serial"]) interface.serial = scalar(entry["serial"], "serial");
                if (entry["description"]) interface.description = scalar(entry["description"], "description");
            }
            module.interfaces.push_back(interface);
        }
    }
    return module;
}

// Syntax errors become FixtureError at the mark's line, converted to 1-based.
YAML::Node load(const std::string& text) {
    try {
        return YAML::Load(text);
    } catch (const YAML::Exception& e) {
        throw FixtureError(e.mark.line + 1, e.msg);
    }
}

// An absent or null node passes through unchanged, which is why callers test both before
// iterating.
const YAML::Node list(const YAML::Node& node, const char* what) {
    if (node && !node.IsNull() && !node.IsSequence()) fail(node, std::string(what) + " must be a list");
    return node;
}

} // namespace

// Text that loads as a null root gives an empty document with no settings, cards or modules.
FixtureDocument parse_fixture(const std::string& text) {
    const YAML::Node root = load(text);
    FixtureDocument document;
    if (root.IsNull()) return document;
    require_map(root, "the fixture");
    check_keys(root, "the fixture", {"settings", "cards", "modules"});
    // A null settings value is allowed and adds nothing.
    if (const YAML::Node settings = root["settings"]; settings && !settings.IsNull()) {
        require_map(settings, "settings");
        for (const auto& item : settings) {
            const std::string name = item.first.Scalar();
            const std::string value = scalar(item.second, "a setting");
            // Errors in a setting are reported at its name's line; parsed values are kept in
            // fixture order and applied later by Hardware::install.
            const double parsed = checked(item.first, [&] { return Settings::parse(name, value); });
            document.settings.push_back({name, parsed, line_of(item.first)});
        }
    }
    // Cards are parsed in order, and the first bad entry throws before any later one is read.
    if (const YAML::Node cards = list(root["cards"], "cards"); cards && !cards.IsNull())
        for (const YAML::Node& card : cards) document.cards.push_back(card_of(card));
    if (const YAML::Node modules = list(root["modules"], "modules"); modules && !modules.IsNull())
        for (const YAML::Node& module : modules) document.modules.push_back(module_of(module));
    return document;
}

// The text is the YAML of one card's map, not a list.
CardSpec parse_card_entry(const std::string& text) { return card_of(load(text)); }

ModuleSpec parse_module_entry(const std::string& text) { return module_of(load(text)); }

} // namespace sim
