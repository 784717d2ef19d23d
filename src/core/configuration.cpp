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

Configuration::Configuration(ConfigurationStorage* storage) : storage(storage) {}

Configuration::~Configuration() = default;

void Configuration::parse(std::istream& stream) {
    const YAML::Node document = YAML::Load(stream);
    // An empty stream, a scalar or a sequence is no configuration.
    if (!document.IsMap()) throw YAML::BadDereference();
    use_local_scope = required_key(document, "use_local_scope").as<bool>();
    read_parameters(required_key(document, "library"), library);
    const YAML::Node list = required_key(document, "devices");
    if (!list.IsSequence()) return;
    for (const auto& element : list) {
        auto device = std::make_unique<ConfiguredDevice>();
        device->read(element);
        devices.push_back(std::move(device));
    }
}

void Configuration::import_from_file(const std::string& path) {
    clear_devices();
    std::istringstream text(decode_configuration(platform::read_file(path)));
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
    emit(emitter);
    if (!emitter.good()) throw YAML::EmitterException(emitter.GetLastError());
    return std::string(emitter.c_str(), emitter.size()) + "\n";
}

void Configuration::export_to_file(const std::string& path) {
    platform::replace_file(path, encode_configuration(document_text()));
}

void Configuration::save(int scope) {
    if (!storage) throw Error(903, "%s", translate_message("no configuration directory"));
    storage->write(scope, document_text());
}
