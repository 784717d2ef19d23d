#include "core/shared_library.h"

#include <unistd.h>

#include "core/error.h"

namespace {

// An address inside the object (driver library or program) that holds the loader.
void loader_anchor() {}

// The package's private directory holds the lock library every object of ours
// needs; the outside libraries lie beside it.
constexpr const char* lock_library_file = "libzorek_lyn36_lock.so";

bool holds_lock_library(const std::string& directory) {
    return access((directory + "/" + lock_library_file).c_str(), F_OK) == 0;
}

bool inside(const std::string& directory, const std::string& tree) {
    return directory == tree || directory.rfind(tree + "/", 0) == 0;
}

} // namespace

std::string private_library_directory() {
    const std::string own = platform::directory_of_address(reinterpret_cast<const void*>(&loader_anchor));
    if (own.empty()) return {};
    // In the build tree and in a test directory of its own: beside the object.
    // Installed: <libdir>/zorek_lyn36 beside the driver library, reached from
    // the administration program in <libexecdir>/zorek_lyn36 too.
    std::vector<std::string> candidates = {own, own + "/zorek_lyn36", own + "/" ZK_PRIVATE_LIBDIR_FROM_LIBEXEC};
    // A test program deeper in the build tree uses the build's own set.
    if (inside(own, ZK_BUILD_TREE_DIR)) candidates.push_back(ZK_BUILD_TREE_DIR);
    for (const std::string& candidate : candidates)
        if (holds_lock_library(candidate)) return candidate;
    return {};
}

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
    // Always a path: a bare name would let the system search take an empty
    // element of LD_LIBRARY_PATH or of a run path for the current directory.
    const std::string directory = private_library_directory();
    if (directory.empty()) {
        failure_ = file + ": no directory of the package's own libraries";
        return false;
    }
    if (module_.open(directory + "/" + file)) return true;
    failure_ = module_.error();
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
