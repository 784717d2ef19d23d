#pragma once
// The configuration document in memory: the configured devices, the
// library-wide parameters and the choice of scope, with its YAML reader and
// writer, its storage per scope and its export files.
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/configured_device.h"
#include "core/parameter.h"

class ConfigurationStorage;
namespace YAML {
class Emitter;
} // namespace YAML

class Configuration {
public:
    // storage is not owned; without one nothing is stored (loads find nothing,
    // saves fail with Error 903).
    explicit Configuration(ConfigurationStorage* storage);
    Configuration(const Configuration&) = delete;
    Configuration& operator=(const Configuration&) = delete;
    virtual ~Configuration();

    // Reads the first document of the stream into the model: use_local_scope,
    // then the library parameters (replacing the same ids), then each device,
    // appended in order. Anything malformed, missing or of the wrong kind is a
    // YAML::Exception; what was read before it stays. A document past the
    // bounds of the public header (size, counts, anchors or aliases) is
    // Error 903 with the reason, before anything of it is read.
    virtual void parse(std::istream& stream);

    // Replaces the devices by those of an encoded export file. A file that
    // cannot be opened or read: std::ios_base::failure; a failed check:
    // Error 903 "broken checksum"; a file or document past the bounds: Error
    // 903 with the reason; bad YAML: YAML::Exception.
    virtual void import_from_file(const std::string& path);

    // Replaces the devices and the scope choice by the scope's stored document.
    // No stored document leaves both empty; bad YAML is logged and what was
    // read before it stays; storage failures and documents past the bounds
    // (Error 903) reach the caller.
    virtual void load(int scope);
    // The same for a document already read from a scope's storage (nothing:
    // the scope has no stored document).
    void load_document(const std::optional<std::string>& text);

    virtual void emit(YAML::Emitter& emitter) const;

    // Writes the encoded document to path, replacing the file whole or not at
    // all; failure: std::ios_base::failure. A document larger than any that
    // can be read (configuration_max_bytes): Error 903, nothing written.
    virtual void export_to_file(const std::string& path);

    // Writes the document into the scope's files; Error 903 on failure, and
    // for a document larger than any that can be read (nothing written).
    virtual void save(int scope);

    void clear_devices() { devices.clear(); }

    // The document as text, written as every stored document is: every
    // text byte for byte, also one that is not UTF-8.
    std::string document_text() const;

    ConfigurationStorage* storage;
    bool use_local_scope = false;
    ParameterMap library;
    std::vector<std::unique_ptr<ConfiguredDevice>> devices;

private:
    // document_text, refused (Error 903) when it is too large to be read again.
    std::string storable_text() const;
};
