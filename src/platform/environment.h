#pragma once
// Environment variables and the user's home directory.
#include <optional>
#include <string>

namespace platform {

// Value of an environment variable, or nothing when it is unset.
std::optional<std::string> environment_variable(const char* name);

// $HOME when set and not empty, else the passwd entry's home, else "".
std::string home_directory();

} // namespace platform
