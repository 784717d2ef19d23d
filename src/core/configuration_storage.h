#pragma once
// Where each configuration scope lives on disk, and reading and writing its files.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "core/error.h"

// Configuration scopes.
constexpr int machine_wide_scope = 0;
constexpr int per_user_scope = 1;

// Files in a scope directory.
constexpr const char* configuration_data_file = "zorek_daq.dat";  // encoded, the one that is read
constexpr const char* configuration_plain_file = "zorek_daq.cfg"; // plain copy, only written

// Directory of a scope, or nothing when none can be formed (an unknown scope,
// no home directory).
//   per-user:     $ZOREK_LYN36_USER_DIR, else $XDG_CONFIG_HOME/ZOREK/ZOREK_LYN36 when
//                 XDG_CONFIG_HOME is absolute, else <home>/.config/ZOREK/ZOREK_LYN36
//   machine-wide: $ZOREK_LYN36_SYSTEM_DIR, else <sysconfdir>/ZOREK/ZOREK_LYN36
std::optional<std::filesystem::path> configuration_directory(int scope);

// The path's bytes, for messages.
std::string narrow_path(const std::filesystem::path& path);

// What went wrong with a configuration file: each has its own text.
enum class ConfigurationFailure {
    broken,     // read, but not a configuration: the table text "broken configuration"
    unreadable, // "cannot read the configuration"
    unwritable, // "cannot write the configuration"
};

// Error 903 "<text of kind>: <reason>: <file>". A path too long for the message
// loses its start, shown "…": what went wrong must survive, and the end of the
// path names the file.
Error configuration_file_error(const std::string& reason, const std::filesystem::path& file,
                               ConfigurationFailure kind = ConfigurationFailure::broken);
// The system's words for an error code: the common ones a user meets from
// the catalog (translated), the others as the system gives them.
std::string system_reason(const std::error_code& code);
// The system's words for a failure to read file (e), or the exception's own.
std::string read_failure_reason(const std::exception& e, const std::filesystem::path& file);
// The system's words for a failure to write (e), or the exception's own.
std::string write_failure_reason(const std::exception& e);
// The reason of an Error 903, without the table text its message starts with.
std::string configuration_error_reason(const Error& e);

// The bytes of the scope's data file as they are now, or nothing when the
// scope has none: what a program compares to see whether another one saved
// meanwhile. A file that cannot be read: Error 903 naming it.
std::optional<std::string> stored_data_bytes(int scope);

// Reads and writes the stored document of a scope. Every failure is Error 903
// whose message is "<text of its kind>: <reason>: <file>" (the system's
// reason, or the decoder's); a path too long for the message loses its start,
// shown "…".
class ConfigurationStorage {
public:
    ConfigurationStorage() = default;
    ConfigurationStorage(const ConfigurationStorage&) = delete;
    ConfigurationStorage& operator=(const ConfigurationStorage&) = delete;
    virtual ~ConfigurationStorage() = default;

    // The decoded document of the scope's data file, or nothing when the scope
    // has no data file. A file that cannot be read or fails its check: Error 903
    // naming the data file.
    virtual std::optional<std::string> read(int scope);

    // Replaces both files of the scope, creating its directory: the plain copy
    // first (on failure the data file is not written), then the data file.
    // Each file is replaced whole or not at all. Error 903 naming the directory
    // that could not be created or the file that could not be written.
    virtual void write(int scope, std::string_view text);
};
