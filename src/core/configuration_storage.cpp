#include "core/configuration_storage.h"

#include <system_error>

#include "core/configuration_encoding.h"
#include "core/error.h"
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

} // namespace

std::optional<std::filesystem::path> configuration_directory(int scope) {
    switch (scope) {
    case per_user_scope: return per_user_directory();
    case machine_wide_scope: return machine_wide_directory();
    default: return std::nullopt;
    }
}

std::string narrow_path(const std::filesystem::path& path) { return path.string(); }

std::optional<std::string> ConfigurationStorage::read(int scope) {
    const auto directory = configuration_directory(scope);
    if (!directory) return std::nullopt;
    const std::filesystem::path file = *directory / configuration_data_file;
    std::error_code status_error;
    if (!std::filesystem::is_regular_file(file, status_error)) return std::nullopt;
    try {
        return decode_configuration(platform::read_file(file));
    } catch (const std::exception&) {
        throw Error(configuration_error, "%s", narrow_path(file).c_str());
    }
}

void ConfigurationStorage::write(int scope, std::string_view text) {
    const auto directory = configuration_directory(scope);
    if (!directory) throw Error(configuration_error, "%s", translate_message("no configuration directory"));
    try {
        std::filesystem::create_directories(*directory);
    } catch (const std::filesystem::filesystem_error& e) {
        // The reason first: the message is bounded, the path may be long.
        const std::string reason = e.code().message() + ": " + narrow_path(e.path1().empty() ? *directory : e.path1());
        throw Error(configuration_error, "%s", reason.c_str());
    }

    const std::filesystem::path plain = *directory / configuration_plain_file;
    try {
        platform::replace_file(plain, text);
    } catch (const std::exception&) {
        throw Error(configuration_error, "%s", narrow_path(plain).c_str());
    }

    const std::filesystem::path data = *directory / configuration_data_file;
    try {
        platform::replace_file(data, encode_configuration(text));
    } catch (const std::exception&) {
        throw Error(configuration_error, "%s", narrow_path(data).c_str());
    }
}
