#pragma once
// Reading and writing the keys of the configuration document with yaml-cpp.
#include <yaml-cpp/yaml.h>

#include <cstddef>
#include <istream>
#include <string>
#include <utility>
#include <vector>

#include "core/parameter.h"
#include "zorek_lyn36.h"

// Bounds of one configuration document, far above any installation: the
// effort a crafted file can cost stays small.
constexpr size_t configuration_max_bytes = ZK_CONFIGURATION_MAX_BYTES;
constexpr size_t configuration_max_devices = ZK_CONFIGURATION_MAX_DEVICES;
constexpr size_t configuration_max_aliases = ZK_CONFIGURATION_MAX_ALIASES;       // per device
constexpr size_t configuration_max_parameters = ZK_CONFIGURATION_MAX_PARAMETERS; // per list

// Error 903 "broken configuration: <reason>"; reason is English, translated here.
[[noreturn]] void refuse_configuration(const char* reason, ...) __attribute__((format(printf, 1, 2)));

// The first document of stream, read within the bounds every configuration
// document keeps: at most configuration_max_bytes bytes and no anchors or
// aliases (which would let a small file list one node any number of times).
// Past a bound: Error 903 with the reason; bad YAML: YAML::Exception.
YAML::Node load_bounded_document(std::istream& stream);

// The value of key in a mapping; YAML::KeyNotFound when the key is missing.
// Read through a const node: the non-const operator[] would insert the key.
YAML::Node required_key(const YAML::Node& mapping, const char* key);

// The text of a required scalar ("" for a null value); YAML::KeyNotFound, or
// YAML::BadConversion for a sequence or a mapping.
std::string required_string(const YAML::Node& mapping, const char* key);

// A text value, written so that it reads back byte for byte (see
// VerbatimTexts); an empty text as "", so that it reads back as a text.
void emit_text(YAML::Emitter& emitter, const std::string& text);

// key: text, the value written as emit_text writes it.
void emit_string(YAML::Emitter& emitter, const char* key, const std::string& text);

// A parameter sequence; an empty one is written "[]" beside its key.
void emit_parameter_list(YAML::Emitter& emitter, const ParameterMap& map);

// Starts a sequence that is written "[]" beside its key when it stays empty.
void begin_sequence(YAML::Emitter& emitter, bool empty);

// An emitter set up as every configuration document is written: block style,
// indentation 2, doubles with 15 significant digits, true and false.
void configure_emitter(YAML::Emitter& emitter);

// yaml-cpp writes every byte it cannot decode as UTF-8 as U+FFFD once it has
// to quote a text, so a document read from an older file would silently
// change. While one of these lives for an emitter (on its thread), emit_text
// writes such a text as a one-letter placeholder and notes where it ended;
// text() puts a double-quoted copy of the bytes in its place.
class VerbatimTexts {
public:
    explicit VerbatimTexts(const YAML::Emitter& emitter);
    VerbatimTexts(const VerbatimTexts&) = delete;
    VerbatimTexts& operator=(const VerbatimTexts&) = delete;
    ~VerbatimTexts();

    // The emitter's output with every placeholder replaced.
    std::string text() const;

private:
    friend void emit_text(YAML::Emitter& emitter, const std::string& text);
    static VerbatimTexts* of(const YAML::Emitter& emitter);

    const YAML::Emitter& emitter_;
    VerbatimTexts* outer_;
    std::vector<std::pair<size_t, std::string>> texts_; // end of each placeholder, its bytes
};
