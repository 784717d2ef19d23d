#pragma once
// Starting other programs without a shell.
#include <string>
#include <vector>

namespace platform {

// Starts program with argv = {program, arguments...}, the caller's environment
// and current directory, and no descriptors beyond 0-2. Does not wait for it; a
// detached waiter reaps it. Returns false when the program could not be executed.
bool spawn_detached(const std::string& program, const std::vector<std::string>& arguments);

} // namespace platform
