#pragma once
// Starting other programs without a shell.
#include <string>
#include <vector>

namespace platform {

// Starts program with argv = {program, arguments...}, the caller's environment
// and current directory, and no descriptors beyond 0-2. Does not wait for it:
// an intermediate child that ends at once leaves it to init, so it never
// becomes a zombie and nothing of the caller waits for it. Returns false when
// the program could not be executed.
bool spawn_detached(const std::string& program, const std::vector<std::string>& arguments);

} // namespace platform
