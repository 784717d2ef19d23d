#pragma once
// Reading and replacing whole files; a replacement is never seen half done.
#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

// The file's bytes. std::ios_base::failure when it cannot be opened or read.
std::string read_file(const std::filesystem::path& file);

// Makes target hold exactly content: writes a uniquely named temporary file in
// target's directory, flushes it to disk and renames it over target. A target
// that exists keeps its permission bits; a new one gets 0666 minus the umask.
// A symbolic link is followed, so the file it names is replaced.
// On any failure the temporary file is removed, target is left untouched and
// std::ios_base::failure carries the system's error code.
void replace_file(const std::filesystem::path& target, std::string_view content);

} // namespace platform
