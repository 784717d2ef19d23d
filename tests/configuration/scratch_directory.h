/*
 * ScratchDirectory wraps a TemporaryDirectory and keeps its path as a std::filesystem::path.
 * ScopedEnvironment remembers each variable's value the first time set or unset touches it, and
 * puts every remembered value back when it is destroyed. file_bytes and write_bytes read or
 * replace a whole file in binary mode.
 */
#pragma once
// Test helpers: a fresh directory that is removed afterwards, and environment
// variables that get their old values back.
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>

#include "../support/temporary_directory.h"

// The shared temporary directory, with its path as a filesystem path.
class ScratchDirectory {
public:
    const std::filesystem::path& path() const { return path_; }

private:
    TemporaryDirectory directory_;
    // Declared after directory_, so it is initialised after it; swapping the two members would
    // read from a directory not yet constructed.
    std::filesystem::path path_{directory_.path()};
};

class ScopedEnvironment {
public:
    ScopedEnvironment() = default;
    // Copying is deleted so that two objects can never both restore the same variables.
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
    ~ScopedEnvironment() {
        for (const auto& [name, value] : saved_) {
            // Variables that had no value before are removed rather than set to an empty string.
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
    }
    void set(const std::string& name, const std::string& value) {
        save(name);
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    void unset(const std::string& name) {
        save(name);
        ::unsetenv(name.c_str());
    }

private:
    void save(const std::string& name) {
        // Only the first value is kept: with X=a, set("X","b") then set("X","c") still restores a.
        if (saved_.count(name)) return;
        const char* value = ::getenv(name.c_str());
        // nullopt marks a variable that was absent, which keeps it apart from one set to an empty
        // string.
        saved_[name] = value ? std::optional<std::string>(value) : std::nullopt;
    }
    std::map<std::string, std::optional<std::string>> saved_;
};

inline std::string file_bytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_bytes(const std::filesystem::path& file, const std::string& bytes) {
    // trunc discards any existing content, so the file ends up holding exactly bytes.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
}
