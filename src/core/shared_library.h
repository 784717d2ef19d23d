#pragma once
// A library loaded at run time with its functions resolved by name.
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "platform/shared_object.h"

// Visits the function pointers of a loaded library in resolution order: fills
// them from the module, nulls them, or reports them.
class FunctionBinder {
public:
    enum class Need { required, optional };

    template <class Function>
    void operator()(Function*& pointer, const char* name, Need need = Need::required) {
        if (mode_ == Mode::report) {
            report_.emplace_back(name, pointer != nullptr);
            return;
        }
        pointer = mode_ == Mode::resolve ? reinterpret_cast<Function*>(resolve(name, need)) : nullptr;
    }

private:
    friend class SharedLibrary;
    enum class Mode { resolve, clear, report };
    explicit FunctionBinder(Mode mode, platform::LoadedLibrary* module = nullptr) : mode_(mode), module_(module) {}

    // Address of name; a missing required function throws Error 4 with its name.
    void* resolve(const char* name, Need need);

    Mode mode_;
    platform::LoadedLibrary* module_;
    std::vector<std::pair<std::string, bool>> report_;
};

class SharedLibrary {
public:
    // file_name: the name without "lib" and ".so" ("ftd2xx").
    explicit SharedLibrary(std::string file_name);
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;
    virtual ~SharedLibrary();

    // Loads lib<name>.so from private_library_directory(), by its path and
    // never by the system search, and resolves the functions. An absent or
    // unloadable file leaves the library not loaded; a missing required
    // function throws Error 4 naming it. Either way failure() keeps the reason.
    // Does nothing when already loaded.
    virtual void load();
    // The same for exactly the file at path: no search anywhere else.
    void load_path(const std::string& path);
    // Releases the module and nulls every function pointer.
    virtual void unload();

    bool loaded() const { return loaded_; }
    const std::string& file_name() const { return file_name_; }
    // Why the last load failed: the missing function's name or the system
    // loader's text; empty after a successful load.
    const std::string& failure() const { return failure_; }
    // Each function of the list with whether its pointer is set, in list order.
    std::vector<std::pair<std::string, bool>> functions();

protected:
    // Calls binder once per function pointer, in resolution order.
    virtual void bind_functions(FunctionBinder& binder);
    // Releases the module and nulls the pointers; subclass destructors call it
    // while their pointers still exist.
    void release();

private:
    bool open_module();
    void bind_opened_module();

    bool loaded_ = false;
    std::string file_name_;
    platform::LoadedLibrary module_;
    std::string failure_;
};

// The package's private directory of libraries, as seen from the object (driver
// library, sub-driver copy or program) that holds this code: the first of its
// own directory, its "zorek_lyn36" subdirectory, the private directory as
// reached from the administration program's directory and, for an object
// inside the build tree, the build tree's root, that holds the lock library.
// "" when none does.
std::string private_library_directory();

// Appends the library's file name to names when it is not loaded (what a
// provider's missing_drivers reports).
void add_if_missing(std::deque<std::string>& names, const SharedLibrary& library);
