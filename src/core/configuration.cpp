/*
 * Reads and writes the configuration document with yaml-cpp. parse checks every count bound of a
 * document before it reads anything, then fills use_local_scope, the library parameters and the
 * devices. Import decodes an export file into text for parse, and load takes the scope's text from
 * storage. Writing goes through document_text, which storable_text refuses above
 * configuration_max_bytes, so export and save never write a document that could not be read back.
 */
#include "core/configuration.h"

#include <yaml-cpp/yaml.h>

#include <sstream>

#include "core/configuration_encoding.h"
#include "core/configuration_storage.h"
#include "core/configuration_yaml.h"
#include "core/error.h"
#include "core/file_logger.h"
#include "core/translations.h"
#include "platform/file_io.h"

namespace {

// Every bound of the document before anything of it is read: the model
// either takes a whole document or stays as it was. Missing keys are left to
// the reading (a missing node must not be asked for its kind).
void check_bounds(const YAML::Node& document) {
    const auto is_list = [](const YAML::Node& node) { return node && node.IsSequence(); };
    const auto too_many = [&](const YAML::Node& list, size_t bound) { return is_list(list) && list.size() > bound; };
    if (too_many(document["library"], configuration_max_parameters))
        refuse_configuration("more than %zu library parameters", configuration_max_parameters);
    const YAML::Node devices = document["devices"];
    if (too_many(devices, configuration_max_devices))
        refuse_configuration("more than %zu devices", configuration_max_devices);
    if (!is_list(devices)) return;
    size_t number = 0;
    for (const YAML::Node& device : devices) {
        // number counts every element, maps or not, so the device number in a message is the
        // element's 1-based position in the list.
        ++number;
        if (!device.IsMap()) continue;
        const YAML::Node aliases = device["aliases"];
        if (too_many(aliases, configuration_max_aliases))
            refuse_configuration("more than %zu aliases in device %zu", configuration_max_aliases, number);
        if (!is_list(aliases)) continue;
        for (const YAML::Node& alias : aliases)
            if (alias.IsMap() && too_many(alias["parameters"], configuration_max_parameters))
                refuse_configuration("more than %zu parameters in an alias of device %zu",
                                     configuration_max_parameters, number);
    }
}

} // namespace

Configuration::Configuration(ConfigurationStorage* storage) : storage(storage) {}

Configuration::~Configuration() = default;

void Configuration::parse(std::istream& stream) {
    const YAML::Node document = load_bounded_document(stream);
    // An empty stream, a scalar or a sequence is no configuration.
    if (!document.IsMap()) throw YAML::BadDereference();
    check_bounds(document);
    // use_local_scope is set before the library and the devices are read, so a failure in those
    // leaves it already changed.
    use_local_scope = required_key(document, "use_local_scope").as<bool>();
    read_parameters(required_key(document, "library"), library);
    const YAML::Node list = required_key(document, "devices");
    // A devices key that is not a list adds no devices and is not an error.
    if (!list.IsSequence()) return;
    for (const auto& element : list) {
        // A device is appended only after its read succeeds, so a malformed device is never kept.
        auto device = std::make_unique<ConfiguredDevice>();
        device->read(element);
        devices.push_back(std::move(device));
    }
}

void Configuration::import_from_file(const std::string& path) {
    // The devices are cleared before the file is read, so a failure in reading or decoding leaves
    // the device list empty; the library parameters and the scope flag keep their values.
    clear_devices();
    std::istringstream text(decode_configuration(read_encoded_file(path)));
    parse(text);
}

void Configuration::load(int scope) {
    if (!storage) {
        load_document(std::nullopt);
        return;
    }
    load_document(storage->read(scope));
}

void Configuration::load_document(const std::optional<std::string>& text) {
    // The scope flag and the devices are reset first, so a missing document yields an empty model;
    // the library parameters are not cleared.
    use_local_scope = false;
    clear_devices();
    if (!text) return;
    std::istringstream stream(*text);
    try {
        parse(stream);
    } catch (const YAML::Exception& e) {
        main_log().log("storage load YAML::Exception: %s", e.what());
    }
}

void Configuration::emit(YAML::Emitter& emitter) const {
    emitter << YAML::BeginMap;
    emitter << YAML::Key << "use_local_scope" << YAML::Value << use_local_scope;
    emitter << YAML::Key << "library" << YAML::Value;
    emit_parameter_list(emitter, library);
    emitter << YAML::Key << "devices" << YAML::Value;
    begin_sequence(emitter, devices.empty());
    for (const auto& device : devices) device->emit(emitter);
    emitter << YAML::EndSeq << YAML::EndMap;
}

std::string Configuration::document_text() const {
    YAML::Emitter emitter;
    configure_emitter(emitter);
    // The returned text comes from verbatim, not from the emitter, and only after emitter.good()
    // has been checked.
    VerbatimTexts verbatim(emitter);
    emit(emitter);
    if (!emitter.good()) throw YAML::EmitterException(emitter.GetLastError());
    // The trailing newline is part of the text, so storable_text counts it against
    // configuration_max_bytes.
    return verbatim.text() + "\n";
}

std::string Configuration::storable_text() const {
    std::string text = document_text();
    // Written, it could never be read again.
    if (text.size() > configuration_max_bytes) refuse_configuration("larger than %zu bytes", configuration_max_bytes);
    return text;
}

void Configuration::export_to_file(const std::string& path) {
    platform::replace_file(path, encode_configuration(storable_text()));
}

void Configuration::save(int scope) {
    if (!storage) throw Error(903, "%s", translate_message("no configuration directory"));
    storage->write(scope, storable_text());
}
