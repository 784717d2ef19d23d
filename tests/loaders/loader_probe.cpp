// Built into each variant directory: loads the outside libraries as the driver
// does and prints, per library, "<file> <loaded 0|1> <null functions> <failure>",
// the null functions being "-" (none), "*" (all) or a comma-separated list.
#include <cstdio>
#include <string>

#include "core/outside_libraries.h"

namespace {

void report(SharedLibrary& library) {
    std::string nulls;
    size_t null_count = 0;
    const auto functions = library.functions();
    for (const auto& [name, resolved] : functions) {
        if (resolved) continue;
        nulls += (null_count++ ? "," : "") + name;
    }
    if (null_count == 0) nulls = "-";
    else if (null_count == functions.size()) nulls = "*";
    std::printf("%s %d %s %s\n", library.file_name().c_str(), library.loaded() ? 1 : 0, nulls.c_str(),
                library.failure().c_str());
}

} // namespace

int main() {
    load_shared_libraries();
    report(ftd2xx_library());
    report(ox9162_library());
    report(ox952_library());
    return 0;
}
