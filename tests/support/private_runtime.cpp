// Gives the test process a runtime directory of its own for the virtual
// hardware's lock files, inside the one the caller set (scripts/test points
// ZOREK_VIRTUAL_RUNTIME_DIR at a temporary directory) or the temporary
// directory. Programs the test starts inherit it, so they share its locks.
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace {

class PrivateRuntimeDirectory {
public:
    PrivateRuntimeDirectory() {
        const char* parent = getenv("ZOREK_VIRTUAL_RUNTIME_DIR");
        std::string base = parent && *parent ? parent : std::filesystem::temp_directory_path().string();
        // A parent that does not exist yet would leave every process on the shared one.
        std::error_code ignored;
        std::filesystem::create_directories(base, ignored);
        std::string pattern = base + "/process-XXXXXX";
        if (mkdtemp(pattern.data())) {
            path_ = pattern;
            setenv("ZOREK_VIRTUAL_RUNTIME_DIR", path_.c_str(), 1);
        }
        unsetenv("ZOREK_VIRTUAL_HARDWARE");
    }
    ~PrivateRuntimeDirectory() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }

private:
    std::string path_;
};

const PrivateRuntimeDirectory private_runtime_directory;

} // namespace
