#include "core/configuration_reading.h"

#include <cerrno>
#include <sstream>
#include <system_error>

#include <yaml-cpp/yaml.h>

#include "core/configuration.h"
#include "core/configuration_encoding.h"
#include "core/configuration_storage.h"
#include "core/error.h"
#include "core/translations.h"
#include "core/utilities.h"

namespace {

// Parses text whole into a fresh document; only a complete one replaces
// what document holds.
void take_document(Configuration& document, const std::optional<std::string>& text,
                   const std::filesystem::path& file) {
    Configuration fresh(document.storage);
    if (text) {
        std::istringstream stream(*text);
        try {
            fresh.parse(stream);
        } catch (const YAML::Exception& e) {
            // The parser's words and place, without its name: the message is short.
            const std::string reason =
                e.mark.is_null() ? e.msg
                                 : printf_to_string("line %d, column %d: %s", e.mark.line + 1, e.mark.column + 1,
                                                    e.msg.c_str());
            throw configuration_file_error(reason, file);
        } catch (const Error& e) {
            throw configuration_file_error(configuration_error_reason(e), file);
        }
    }
    document.use_local_scope = fresh.use_local_scope;
    document.library = std::move(fresh.library);
    document.devices = std::move(fresh.devices);
}

} // namespace

void read_stored_document(Configuration& document, int scope) {
    if (!document.storage) throw Error(903, "%s", translate_message("no configuration directory"));
    // The storage names the data file in its own failures.
    const std::optional<std::string> text = document.storage->read(scope);
    const auto directory = configuration_directory(scope);
    take_document(document, text, directory ? *directory / configuration_data_file : std::filesystem::path());
}

void read_export_file(Configuration& document, const std::string& path) {
    // A directory opens and reads as nothing: say what it is.
    std::error_code ignored;
    if (std::filesystem::is_directory(path, ignored))
        throw configuration_file_error(system_reason(std::error_code(EISDIR, std::generic_category())), path,
                                       ConfigurationFailure::unreadable);
    std::string text;
    try {
        text = decode_configuration(read_encoded_file(path));
    } catch (const Error& e) {
        if (e.code() != 903) throw;
        throw configuration_file_error(configuration_error_reason(e), path);
    } catch (const std::exception& e) {
        throw configuration_file_error(read_failure_reason(e, path), path, ConfigurationFailure::unreadable);
    }
    take_document(document, text, path);
}
