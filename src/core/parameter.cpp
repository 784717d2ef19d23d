/*
 * Keeps numbered parameters in an id-keyed map and moves them between that map, C-style caller
 * buffers and YAML. Reads and sets touch only ids the map already holds, and both run every check
 * before writing, so a failed call changes nothing. A number is checked in the same 15-digit form
 * the emitter writes. YAML reading inserts or replaces records by their param, while
 * update_existing_parameters copies only ids already present.
 */
#include "core/parameter.h"

#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/configuration_yaml.h"
#include "core/error.h"
#include "core/text.h"
#include "zorek_lyn36.h"

namespace {

// The emitter and the read-back check both use this, so a number passes only if the text the
// configuration will hold reads back finite.
constexpr int yaml_double_digits = 15;
constexpr int out_of_range = 11;

// Parameters that only say on or off, whatever the device (ids of every family).
constexpr int switch_parameters[] = {0, 14, 15, 16, 17, 18, 19, 20, 50, 130, 131, 252, 280};

// The number as the configuration writes it, read back: the largest doubles
// round up past the largest double there.
bool stays_finite_when_stored(double num) {
    char text[32];
    // Example: 1.7976931348623157e308 prints as 1.79769313486232e+308, which is above the largest
    // double, so strtod gives infinity and the number is refused.
    std::snprintf(text, sizeof text, "%.*g", yaml_double_digits, num);
    return std::isfinite(std::strtod(text, nullptr));
}

// The value of key in element; a missing key ends reading.
YAML::Node required(const YAML::Node& element, const char* key) {
    const YAML::Node value = element[key];
    // The element's mark tells the exception where the key is missing.
    if (!value) throw YAML::KeyNotFound(element.Mark(), std::string(key));
    return value;
}

} // namespace

Parameter& ParameterMap::entry(int id) {
    auto [position, inserted] = try_emplace(id);
    // try_emplace default-constructs the record with param 0, so setting param only on insertion
    // keeps key and param equal without touching an existing record.
    if (inserted) position->second.param = id;
    return position->second;
}

void get_parameter(const ParameterMap& map, int id, double* num, char* text, int* type) {
    const auto found = map.find(id);
    if (found == map.end()) throw Error(9);
    if (!type) throw Error(10);
    const Parameter& record = found->second;
    if ((record.type & parameter_has_number) && !num) throw Error(10);
    if ((record.type & parameter_has_text) && !text) throw Error(10);
    if (record.type & parameter_has_number) *num = record.num;
    if (record.type & parameter_has_text) copy_utf8_bounded(text, ZK_TEXT_SIZE, record.alnum.c_str());
    *type = record.type;
}

Parameter set_parameter(ParameterMap& map, int id, double num, const char* text, int type) {
    const auto found = map.find(id);
    if (found == map.end()) throw Error(9);
    if ((type & parameter_has_text) && !text) throw Error(10);
    Parameter& record = found->second;
    Parameter previous = record;
    if (type & parameter_has_text) record.alnum = text;
    // The number and the type are written whatever the bits say; without bit 2, the old text
    // stays.
    record.num = num;
    record.type = type;
    return previous;
}

void check_parameter_number(int id, double num) {
    if (!std::isfinite(num) || !stays_finite_when_stored(num)) throw Error(out_of_range);
    if (std::find(std::begin(switch_parameters), std::end(switch_parameters), id) == std::end(switch_parameters)) return;
    // This applies to switches only: 1.5 for id 14 fails here, while 1.5 for id 70 has already
    // returned on the line above.
    if (num != std::trunc(num) || num < INT_MIN || num > INT_MAX) throw Error(out_of_range);
}

void update_existing_parameters(ParameterMap& destination, const ParameterMap& source) {
    for (const auto& [id, record] : source) {
        const auto found = destination.find(id);
        if (found != destination.end()) found->second = record;
    }
}

void emit_parameters(YAML::Emitter& emitter, const ParameterMap& map) {
    // General notation, so 2.0 is written 2.
    emitter.SetDoublePrecision(yaml_double_digits);
    emitter << YAML::BeginSeq;
    for (const auto& [id, record] : map) {
        emitter << YAML::BeginMap;
        emitter << YAML::Key << "param" << YAML::Value << id;
        emitter << YAML::Key << "num" << YAML::Value << record.num;
        emitter << YAML::Key << "alnum" << YAML::Value;
        emit_text(emitter, record.alnum);
        emitter << YAML::Key << "type" << YAML::Value << record.type;
        emitter << YAML::EndMap;
    }
    emitter << YAML::EndSeq;
}

void read_parameters(const YAML::Node& node, ParameterMap& map) {
    if (!node.IsSequence()) return;
    for (const auto& element : node) {
        Parameter record;
        record.param = required(element, "param").as<int>();
        record.num = required(element, "num").as<double>();
        // "alnum:" with nothing or "~" is an empty text, not the word "null".
        const YAML::Node alnum = required(element, "alnum");
        record.alnum = alnum.IsNull() ? std::string() : alnum.as<std::string>();
        record.type = required(element, "type").as<int>();
        // When a param appears twice in the sequence, its last element wins.
        map[record.param] = std::move(record);
    }
}
