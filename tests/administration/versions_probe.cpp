// Prints the versions text as a program in this directory sees it; with the
// argument "cs", in Czech.
#include <cstdio>
#include <string>

#include "core/configuration.h"
#include "core/configuration_storage.h"
#include "core/locales.h"
#include "core/lyn36_library.h"
#include "core/outside_libraries.h"
#include "devices/buses.h"
#include "administration/versions_text.h"

int main(int argc, char** argv) {
    load_shared_libraries();
    ConfigurationStorage storage;
    Configuration configuration(&storage);
    Lyn36Library library(&configuration, make_buses());
    // After the library, which activates its own default.
    LocalesManager locales;
    activate_language_by_id(locales, argc > 1 && std::string(argv[1]) == "cs" ? 0 : 1);
    std::fputs(versions_text(library).c_str(), stdout);
    return 0;
}
