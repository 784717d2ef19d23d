/*
 * Builds the scratch layout inside the temporary directory, points the configuration and runtime
 * variables at it, and enters its current subdirectory.
 */
#include "support/scratch_environment.h"

#include <stdlib.h>

ScratchEnvironment::ScratchEnvironment() : previous_directory_(std::filesystem::current_path()) {
    // Without a directory, nothing is set up; callers check ready().
    if (!ready()) return;
    const std::filesystem::path root = directory_.path();
    for (const char* name : {"user", "system", "runtime", "current"}) std::filesystem::create_directory(root / name);
    setenv("ZOREK_LYN36_USER_DIR", (root / "user").c_str(), 1);
    setenv("ZOREK_LYN36_SYSTEM_DIR", (root / "system").c_str(), 1);
    setenv("ZOREK_VIRTUAL_RUNTIME_DIR", (root / "runtime").c_str(), 1);
    unsetenv("ZOREK_VIRTUAL_HARDWARE");
    std::filesystem::current_path(root / "current");
}

ScratchEnvironment::~ScratchEnvironment() {
    std::error_code ignored;
    // This overload cannot throw, so the destructor never throws even if the old directory
    // vanished.
    std::filesystem::current_path(previous_directory_, ignored);
}
