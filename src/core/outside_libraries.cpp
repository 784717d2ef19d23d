/*
 * Keeps one function-local static loader per outside library, each built on its first call, and
 * loads all three in turn; a load that throws a std::exception leaves that library not loaded and
 * the loop moves on to the next.
 */
#include "core/outside_libraries.h"

#include <exception>

Ftd2xx& ftd2xx_library() {
    static Ftd2xx library;
    return library;
}

Ox9162& ox9162_library() {
    static Ox9162 library;
    return library;
}

Ox952& ox952_library() {
    static Ox952 library;
    return library;
}

void load_shared_libraries() {
    // The order of this array is the order in which the libraries load.
    SharedLibrary* libraries[] = {&ftd2xx_library(), &ox9162_library(), &ox952_library()};
    for (SharedLibrary* library : libraries) {
        try {
            library->load();
        } catch (const std::exception&) {
            // The library stays not loaded; failure() keeps the missing function's name.
        }
    }
}
