#pragma once
// The one table of the device families this library knows, in the order
// their sub-driver prefixes are tried. A new family adds its descriptor here;
// every other list of families is derived from this one.
#include <array>
#include <cstddef>
#include <iterator>
#include <string_view>

#include "devices/family_descriptor.h"
#include "devices/pci/mrh/mrh_descriptor.h"
#include "devices/pci/mrk/mrk_descriptor.h"
#include "devices/pci/mrv/mrv_descriptor.h"
#include "devices/pci/mrv4267c/mrv4267c_descriptor.h"
#include "devices/usb/weno82/weno82_descriptor.h"
#include "devices/usb/weno86/weno86_descriptor.h"
#include "devices/usb/weno9/weno9_descriptor.h"

inline constexpr const FamilyDescriptor* device_families[] = {
    &mrv_family, &mrv4267c_family, &mrh_family, &mrk_family, &weno86_family, &weno82_family, &weno9_family,
};

// How many model rows of all families keep(family, row) accepts.
template <class Keep>
constexpr std::size_t count_models(Keep keep) {
    std::size_t count = 0;
    for (const FamilyDescriptor* family : device_families)
        for (const ModelRow& row : family->models) count += keep(*family, row) ? 1 : 0;
    return count;
}

// The rows keep(family, row) accepts, made by make(row) in table order, and
// one value-initialised row after them that ends the table. count is
// count_models(keep).
template <class Row, std::size_t count, class Keep, class Make>
constexpr std::array<Row, count + 1> collect_models(Keep keep, Make make) {
    std::array<Row, count + 1> rows{};
    std::size_t n = 0;
    for (const FamilyDescriptor* family : device_families)
        for (const ModelRow& row : family->models)
            if (keep(*family, row)) rows[n++] = make(row);
    return rows;
}

// The distinct sub-driver prefixes, in table order.
constexpr std::size_t count_subdriver_prefixes() {
    std::size_t count = 0;
    for (std::size_t i = 0; i < std::size(device_families); ++i) {
        bool earlier = false;
        for (std::size_t k = 0; k < i; ++k)
            earlier = earlier || std::string_view(device_families[k]->subdriver_prefix) ==
                                     std::string_view(device_families[i]->subdriver_prefix);
        count += earlier ? 0 : 1;
    }
    return count;
}
