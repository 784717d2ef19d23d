/*
 * Lists the places where the administration program may be and returns the first that exists as a
 * regular file, made absolute and normalised.
 */
#include "api/administration_program.h"

#include <filesystem>

#include "platform/shared_object.h"

namespace {
// Only its address is used: directory_of_address resolves it to the directory of the shared object
// this code is in.
void anchor() {}
} // namespace

std::vector<std::string> administration_program_candidates() {
    std::vector<std::string> candidates;
    const std::string library_directory = platform::directory_of_address(reinterpret_cast<const void*>(&anchor));
    if (!library_directory.empty()) {
        // An empty directory, when the address cannot be resolved, skips both library-relative
        // candidates.
        candidates.push_back(library_directory + "/" ZK_LIBEXEC_FROM_LIBDIR "/admin");
        candidates.push_back(library_directory + "/admin");
    }
    candidates.push_back(ZK_INSTALL_LIBEXECDIR "/admin");
    candidates.push_back("./admin");
    return candidates;
}

std::string find_administration_program() {
    for (const std::string& candidate : administration_program_candidates()) {
        std::error_code error;
        // The error_code overload makes a filesystem error count as absent instead of throwing.
        if (!std::filesystem::is_regular_file(candidate, error)) continue;
        // The started program must not depend on where the caller's directory is later.
        const std::filesystem::path absolute = std::filesystem::absolute(candidate, error);
        // If absolute fails, the candidate is returned as given.
        return error ? candidate : absolute.lexically_normal().string();
    }
    return {};
}
