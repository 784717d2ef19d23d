#include "administration/versions_text.h"

#include "core/error.h"
#include "core/lyn36_library.h"
#include "core/translations.h"
#include "core/utilities.h"
#include "zorek_lyn36_build_id.h"
#include "zorek_lyn36_version.h"

namespace {

struct OutsideLibrary {
    unsigned int select; // of Lyn36Library::driver_version
    const char* name;    // as the loader asks for it
};

// In the order the dialog lists them.
constexpr OutsideLibrary outside_libraries[] = {
    {1, "ftd2xx"},
    {0, "zorek_ox9162"},
    {2, "zorek_ox952"},
};

constexpr unsigned int minor_parts = 100;

} // namespace

std::string versions_text(Lyn36Library& library) {
    // The software compiled into this program, not a file it loads.
    std::string text = printf_to_string("%s: %i.%i-%s\n", "zorek_lyn36", ZK_VERSION_MAJOR, ZK_VERSION_MINOR, ZK_BUILD_ID);
    for (const OutsideLibrary& outside : outside_libraries) {
        text += printf_to_string("%s%s%s: ", "lib", outside.name, ".so");
        try {
            int library_version = 0, version = 0;
            library.driver_version(library_version, version, outside.select);
            const unsigned int v = static_cast<unsigned int>(version);
            text += printf_to_string("%u.%u", v / minor_parts, v % minor_parts);
        } catch (const Error&) {
            text += translate_message("not available");
        }
        text += "\n";
    }
    return text;
}
