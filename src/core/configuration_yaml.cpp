#include "core/configuration_yaml.h"

namespace {
constexpr int yaml_indent = 2;
constexpr int yaml_double_digits = 15;
} // namespace

YAML::Node required_key(const YAML::Node& mapping, const char* key) {
    if (!mapping.IsMap()) throw YAML::KeyNotFound(mapping.Mark(), std::string(key));
    const YAML::Node value = mapping[key];
    if (!value) throw YAML::KeyNotFound(mapping.Mark(), std::string(key));
    return value;
}

std::string required_string(const YAML::Node& mapping, const char* key) {
    const YAML::Node value = required_key(mapping, key);
    // "key:" with nothing after it is an empty text, not a missing one.
    if (value.IsNull()) return {};
    if (!value.IsScalar()) throw YAML::TypedBadConversion<std::string>(value.Mark());
    return value.Scalar();
}

void emit_string(YAML::Emitter& emitter, const char* key, const std::string& text) {
    emitter << YAML::Key << key << YAML::Value;
    if (text.empty()) emitter << YAML::DoubleQuoted << "";
    else emitter << text;
}

void emit_parameter_list(YAML::Emitter& emitter, const ParameterMap& map) {
    // Block style would put the "[]" of an empty sequence on a line of its own.
    if (map.empty()) emitter << YAML::Flow;
    emit_parameters(emitter, map);
}

void begin_sequence(YAML::Emitter& emitter, bool empty) {
    if (empty) emitter << YAML::Flow;
    emitter << YAML::BeginSeq;
}

void configure_emitter(YAML::Emitter& emitter) {
    emitter.SetIndent(yaml_indent);
    emitter.SetMapFormat(YAML::Block);
    emitter.SetSeqFormat(YAML::Block);
    emitter.SetBoolFormat(YAML::TrueFalseBool);
    emitter.SetBoolFormat(YAML::LowerCase);
    emitter.SetDoublePrecision(yaml_double_digits);
}
