#pragma once
// Reading and writing the keys of the configuration document with yaml-cpp.
#include <yaml-cpp/yaml.h>

#include <string>

#include "core/parameter.h"

// The value of key in a mapping; YAML::KeyNotFound when the key is missing.
// Read through a const node: the non-const operator[] would insert the key.
YAML::Node required_key(const YAML::Node& mapping, const char* key);

// The text of a required scalar ("" for a null value); YAML::KeyNotFound, or
// YAML::BadConversion for a sequence or a mapping.
std::string required_string(const YAML::Node& mapping, const char* key);

// key: text, an empty text written as "" so that it reads back as a text.
void emit_string(YAML::Emitter& emitter, const char* key, const std::string& text);

// A parameter sequence; an empty one is written "[]" beside its key.
void emit_parameter_list(YAML::Emitter& emitter, const ParameterMap& map);

// Starts a sequence that is written "[]" beside its key when it stays empty.
void begin_sequence(YAML::Emitter& emitter, bool empty);

// An emitter set up as every configuration document is written: block style,
// indentation 2, doubles with 15 significant digits, true and false.
void configure_emitter(YAML::Emitter& emitter);
