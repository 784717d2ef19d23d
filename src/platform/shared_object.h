#pragma once
// Run-time loading of shared objects.
#include <string>

namespace platform {

// Owns one dlopen handle; closes it on destruction.
class LoadedLibrary {
public:
    LoadedLibrary() = default;
    LoadedLibrary(const LoadedLibrary&) = delete;
    LoadedLibrary& operator=(const LoadedLibrary&) = delete;
    LoadedLibrary(LoadedLibrary&& other) noexcept;
    LoadedLibrary& operator=(LoadedLibrary&& other) noexcept;
    ~LoadedLibrary();

    // Opens a file (a path, or a bare name for the system search) with
    // RTLD_NOW | RTLD_LOCAL. On failure returns false and keeps dlerror()'s text.
    bool open(const std::string& file);
    void close();
    bool is_open() const { return handle_ != nullptr; }

    // Address of a symbol, or null (the reason is kept in error()).
    void* symbol(const char* name);

    const std::string& error() const { return error_; }

private:
    void* handle_ = nullptr;
    std::string error_;
};

// "lib<name>.so"
std::string library_file_name(const std::string& name);

// Directory of the shared object (or executable) that holds an address, or "";
// a relative name is made absolute against the current directory, links are
// not resolved.
std::string directory_of_address(const void* address);

} // namespace platform
