#include "core/configuration_storage.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <system_error>

#include "core/configuration_encoding.h"
#include "core/error.h"
#include "core/text.h"
#include "core/translations.h"
#include "platform/file_io.h"
#include "platform/environment.h"

namespace {

constexpr int configuration_error = 903;

std::optional<std::string> non_empty_variable(const char* name) {
    auto value = platform::environment_variable(name);
    if (value && value->empty()) return std::nullopt;
    return value;
}

std::filesystem::path vendor_subdirectory(const std::filesystem::path& base) {
    return base / "ZOREK" / "ZOREK_LYN36";
}

std::optional<std::filesystem::path> per_user_directory() {
    if (auto dir = non_empty_variable("ZOREK_LYN36_USER_DIR")) return std::filesystem::path(*dir);
    // The XDG rules ignore a relative XDG_CONFIG_HOME.
    if (auto xdg = non_empty_variable("XDG_CONFIG_HOME"); xdg && std::filesystem::path(*xdg).is_absolute())
        return vendor_subdirectory(*xdg);
    const std::string home = platform::home_directory();
    if (home.empty()) return std::nullopt;
    return vendor_subdirectory(std::filesystem::path(home) / ".config");
}

std::optional<std::filesystem::path> machine_wide_directory() {
    if (auto dir = non_empty_variable("ZOREK_LYN36_SYSTEM_DIR")) return std::filesystem::path(*dir);
    return vendor_subdirectory(ZK_SYSCONFDIR);
}

// The system's words for a failure: the error code's text, else the exception's own.
std::string reason_of(const std::exception& e) {
    if (const auto* failure = dynamic_cast<const std::system_error*>(&e)) return system_reason(failure->code());
    return e.what();
}

// The reasons a user meets with configuration files, in the catalog's words.
const char* catalog_reason(int value) {
    switch (value) {
    case ENOENT: return "No such file or directory";
    case EACCES: return "Permission denied";
    case EISDIR: return "Is a directory";
    case ENOSPC: return "No space left on device";
    case EROFS: return "Read-only file system";
    case EFBIG: return "File too large";
    default: return nullptr;
    }
}

const char* failure_text(ConfigurationFailure kind) {
    switch (kind) {
    case ConfigurationFailure::unreadable: return translate_message("cannot read the configuration");
    case ConfigurationFailure::unwritable: return translate_message("cannot write the configuration");
    case ConfigurationFailure::broken: break;
    }
    return error_text(configuration_error);
}

// The longest start of text within bytes, never ending inside a character.
std::string cut_utf8(const std::string& text, size_t bytes) {
    return text.substr(0, utf8_boundary(text.data(), std::min(bytes, text.size())));
}

} // namespace

std::optional<std::filesystem::path> configuration_directory(int scope) {
    switch (scope) {
    case per_user_scope: return per_user_directory();
    case machine_wide_scope: return machine_wide_directory();
    default: return std::nullopt;
    }
}

std::string narrow_path(const std::filesystem::path& path) { return path.string(); }

std::string system_reason(const std::error_code& code) {
    const bool from_the_system =
        code.category() == std::generic_category() || code.category() == std::system_category();
    if (const char* text = from_the_system ? catalog_reason(code.value()) : nullptr) return translate_message(text);
    return code.message();
}

std::string write_failure_reason(const std::exception& e) { return reason_of(e); }

// A stream that cannot open its file says only "iostream error": ask the system again.
std::string read_failure_reason(const std::exception& e, const std::filesystem::path& file) {
    const auto* failure = dynamic_cast<const std::system_error*>(&e);
    if (failure && failure->code().category() == std::iostream_category()) {
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return system_reason(std::error_code(errno, std::generic_category()));
        ::close(fd);
    }
    return reason_of(e);
}

std::string configuration_error_reason(const Error& e) {
    std::string_view reason = e.what();
    const std::string head = std::string(error_text(configuration_error)) + ": ";
    if (reason.starts_with(head)) reason.remove_prefix(head.size());
    return std::string(reason);
}

Error configuration_file_error(const std::string& reason, const std::filesystem::path& file,
                               ConfigurationFailure kind) {
    constexpr std::string_view elision = "\u2026";
    const size_t room = error_message_size - 1;
    std::string head = std::string(failure_text(kind)) + ": " + reason + ": ";
    // A reason too long for the message keeps its start and leaves no room for the path.
    if (head.size() + elision.size() > room) return Error(configuration_error, "%s", cut_utf8(head, room).c_str());
    std::string path = narrow_path(file);
    if (head.size() + path.size() > room) {
        const size_t keep = room > head.size() + elision.size() ? room - head.size() - elision.size() : 0;
        size_t start = path.size() - keep;
        // Never start inside a UTF-8 sequence.
        while (start < path.size() && (static_cast<unsigned char>(path[start]) & 0xC0) == 0x80) ++start;
        path = std::string(elision) + path.substr(start);
    }
    return Error(configuration_error, "%s%s", head.c_str(), path.c_str());
}

namespace {
// The scope's data file, when the scope has a directory and the file is there.
// Anything else at its path (a directory, a pipe, a device) is a data file
// that cannot be read, never an empty configuration that lists no devices and
// says nothing. A link is followed, as a write follows it; a link to nothing
// is a missing file, which a write creates.
std::optional<std::filesystem::path> existing_data_file(int scope) {
    const auto directory = configuration_directory(scope);
    if (!directory) return std::nullopt;
    std::filesystem::path file = *directory / configuration_data_file;
    std::error_code status_error;
    const std::filesystem::file_status status = std::filesystem::status(file, status_error);
    if (std::filesystem::is_regular_file(status)) return file;
    if (status.type() == std::filesystem::file_type::not_found) return std::nullopt;
    std::string reason;
    if (status_error) reason = system_reason(status_error);
    else if (std::filesystem::is_directory(status)) reason = system_reason(std::make_error_code(std::errc::is_a_directory));
    else reason = translate_message("Not a regular file");
    throw configuration_file_error(reason, file, ConfigurationFailure::unreadable);
}
} // namespace

std::optional<std::string> stored_data_bytes(int scope) {
    const auto found = existing_data_file(scope);
    if (!found) return std::nullopt;
    const std::filesystem::path& file = *found;
    try {
        return platform::read_file(file);
    } catch (const std::exception& e) {
        throw configuration_file_error(read_failure_reason(e, file), file, ConfigurationFailure::unreadable);
    }
}

std::optional<std::string> ConfigurationStorage::read(int scope) {
    const auto found = existing_data_file(scope);
    if (!found) return std::nullopt;
    const std::filesystem::path& file = *found;
    try {
        return decode_configuration(read_encoded_file(file));
    } catch (const Error& e) {
        // The check's and the bound's reasons, without the table text the storage message adds.
        throw configuration_file_error(configuration_error_reason(e), file);
    } catch (const std::exception& e) {
        throw configuration_file_error(read_failure_reason(e, file), file, ConfigurationFailure::unreadable);
    }
}

void ConfigurationStorage::write(int scope, std::string_view text) {
    const auto directory = configuration_directory(scope);
    if (!directory) throw Error(configuration_error, "%s", translate_message("no configuration directory"));
    try {
        std::filesystem::create_directories(*directory);
    } catch (const std::filesystem::filesystem_error& e) {
        throw configuration_file_error(system_reason(e.code()), e.path1().empty() ? *directory : e.path1(),
                                       ConfigurationFailure::unwritable);
    }

    const std::filesystem::path plain = *directory / configuration_plain_file;
    try {
        platform::replace_file(plain, text);
    } catch (const std::exception& e) {
        throw configuration_file_error(reason_of(e), plain, ConfigurationFailure::unwritable);
    }

    const std::filesystem::path data = *directory / configuration_data_file;
    try {
        platform::replace_file(data, encode_configuration(text));
    } catch (const std::exception& e) {
        throw configuration_file_error(reason_of(e), data, ConfigurationFailure::unwritable);
    }
}
