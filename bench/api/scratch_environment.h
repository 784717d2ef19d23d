#pragma once
// The configuration scopes, the virtual hardware's lock files and the current
// directory (where the log goes) in a temporary directory for one benchmark
// run, so that a benchmark never touches a real configuration.
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "support/temporary_directory.h"

class ScratchEnvironment {
public:
    ScratchEnvironment() : previous_directory_(std::filesystem::current_path()) {
        if (!ready()) return;
        const std::filesystem::path root = directory_.path();
        for (const char* name : {"user", "system", "runtime", "current"}) std::filesystem::create_directory(root / name);
        setenv("ZOREK_LYN36_USER_DIR", (root / "user").c_str(), 1);
        setenv("ZOREK_LYN36_SYSTEM_DIR", (root / "system").c_str(), 1);
        setenv("ZOREK_VIRTUAL_RUNTIME_DIR", (root / "runtime").c_str(), 1);
        unsetenv("ZOREK_VIRTUAL_HARDWARE");
        std::filesystem::current_path(root / "current");
    }
    ~ScratchEnvironment() {
        std::error_code ignored;
        std::filesystem::current_path(previous_directory_, ignored);
    }
    ScratchEnvironment(const ScratchEnvironment&) = delete;
    ScratchEnvironment& operator=(const ScratchEnvironment&) = delete;

    bool ready() const { return !directory_.path().empty(); }

private:
    TemporaryDirectory directory_;
    std::filesystem::path previous_directory_;
};
