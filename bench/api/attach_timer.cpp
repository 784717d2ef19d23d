// Times the load of a library in this fresh process: dlopen, then dlclose,
// from a program that links neither Qt nor the driver library (the attach of
// the driver, or Qt Core as a reference). Prints "<dlopen ns> <dlclose ns>",
// or a reason and exit code 1.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>

#include "clocks.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <library>\n", argv[0]);
        return 64;
    }
    const int64_t start = monotonic_ns();
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    const int64_t opened = monotonic_ns();
    if (!library) {
        std::printf("dlopen failed: %s\n", dlerror());
        return 1;
    }
    if (dlclose(library) != 0) {
        std::printf("dlclose failed: %s\n", dlerror());
        return 1;
    }
    const int64_t closed = monotonic_ns();
    std::printf("%lld %lld\n", static_cast<long long>(opened - start), static_cast<long long>(closed - opened));
    return 0;
}
