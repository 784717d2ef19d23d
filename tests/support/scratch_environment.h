#pragma once
// The configuration scopes, the virtual hardware's lock files and the current
// directory (where the log goes) in a temporary directory for one test or
// benchmark, so that it never touches a real configuration.
#include <filesystem>

#include "support/temporary_directory.h"

class ScratchEnvironment {
public:
    // Makes user, system, runtime and current, points the environment at
    // them, forgets any virtual hardware file and enters current.
    ScratchEnvironment();
    // Returns to the directory it left.
    ~ScratchEnvironment();
    ScratchEnvironment(const ScratchEnvironment&) = delete;
    ScratchEnvironment& operator=(const ScratchEnvironment&) = delete;

    bool ready() const { return !directory_.path().empty(); }
    // The directory holding user, system, runtime and current.
    const TemporaryDirectory& directory() const { return directory_; }

private:
    TemporaryDirectory directory_;
    std::filesystem::path previous_directory_;
};
