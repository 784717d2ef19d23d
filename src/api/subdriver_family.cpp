/*
 * Maps a device type name to its sub-driver family. The distinct prefixes are collected from
 * device_families at compile time, then scanned in table order, so an earlier prefix wins when two
 * match.
 */
#include "api/subdriver_family.h"

#include <array>
#include <string_view>

#include "devices/families.h"

namespace {

// The families' prefixes, each once, in family table order.
constexpr auto family_prefixes = [] {
    std::array<std::string_view, count_subdriver_prefixes()> prefixes{};
    std::size_t n = 0;
    for (const FamilyDescriptor* family : device_families) {
        const std::string_view prefix = family->subdriver_prefix;
        bool listed = false;
        // A prefix shared by several families is stored only once; n counts the distinct ones kept
        // so far.
        for (std::size_t k = 0; k < n; ++k) listed = listed || prefixes[k] == prefix;
        if (!listed) prefixes[n++] = prefix;
    }
    return prefixes;
}();

} // namespace

std::string subdriver_family(const std::string& type_name) {
    for (std::string_view prefix : family_prefixes)
        if (type_name.starts_with(prefix)) return std::string(prefix);
    // No prefix matched: the whole type name serves as the family, so each unmatched type gets a
    // binding of its own.
    return type_name;
}
