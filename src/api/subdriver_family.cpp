#include "api/subdriver_family.h"

#include <array>
#include <string_view>

namespace {
constexpr std::array<std::string_view, 6> family_prefixes{"MRV-4", "MRH-4", "MRK-4", "WENO-86", "WENO-82", "WENO-9"};
} // namespace

std::string subdriver_family(const std::string& type_name) {
    for (std::string_view prefix : family_prefixes)
        if (type_name.starts_with(prefix)) return std::string(prefix);
    return type_name;
}
