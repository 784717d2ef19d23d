#include "core/shared_library.h"

#include <unistd.h>

#include "core/error.h"

namespace {

// An address inside the object (driver library or program) that holds the loader.
void loader_anchor() {}

} // namespace

void* FunctionBinder::resolve(const char* name, Need need) {
    void* address = module_->symbol(name);
    if (!address && need == Need::required) throw Error(4, "%s", name);
    return address;
}

SharedLibrary::SharedLibrary(std::string file_name) : file_name_(std::move(file_name)) {}

SharedLibrary::~SharedLibrary() { module_.close(); }

void SharedLibrary::bind_functions(FunctionBinder&) {}

bool SharedLibrary::open_module() {
    const std::string file = platform::library_file_name(file_name_);
    const std::string directory = platform::directory_of_address(reinterpret_cast<const void*>(&loader_anchor));
    std::string beside_reason;
    bool beside_exists = false;
    if (!directory.empty()) {
        const std::string beside = directory + "/" + file;
        beside_exists = access(beside.c_str(), F_OK) == 0;
        if (beside_exists) {
            if (module_.open(beside)) return true;
            beside_reason = module_.error();
        }
    }
    // A name without a slash: the system search, never the current directory.
    if (module_.open(file)) return true;
    failure_ = beside_exists ? beside_reason : module_.error();
    return false;
}

void SharedLibrary::load() {
    if (loaded_) return;
    failure_.clear();
    if (!open_module()) return;
    bind_opened_module();
}

void SharedLibrary::load_path(const std::string& path) {
    if (loaded_) return;
    failure_.clear();
    // dlopen searches for a name without a slash; a path never is one.
    if (path.find('/') == std::string::npos) {
        failure_ = path + ": not a path";
        return;
    }
    if (!module_.open(path)) {
        failure_ = module_.error();
        return;
    }
    bind_opened_module();
}

void SharedLibrary::bind_opened_module() {
    try {
        FunctionBinder binder(FunctionBinder::Mode::resolve, &module_);
        bind_functions(binder);
    } catch (const Error& e) {
        failure_ = e.what();
        release();
        throw;
    }
    loaded_ = true;
}

void SharedLibrary::unload() { release(); }

void SharedLibrary::release() {
    FunctionBinder binder(FunctionBinder::Mode::clear);
    bind_functions(binder);
    module_.close();
    loaded_ = false;
}

std::vector<std::pair<std::string, bool>> SharedLibrary::functions() {
    FunctionBinder binder(FunctionBinder::Mode::report);
    bind_functions(binder);
    return std::move(binder.report_);
}

void add_if_missing(std::deque<std::string>& names, const SharedLibrary& library) {
    if (!library.loaded()) names.push_back(library.file_name());
}
