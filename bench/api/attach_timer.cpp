// Times the load of a library in this fresh process: dlopen, an optional
// first call, then dlclose, from a program that links neither Qt nor the
// driver library (the attach of the driver, or Qt Core as a reference).
// Prints "<dlopen ns> <first call ns> <dlclose ns>", or a reason and exit
// code 1.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>

#include "clocks.h"

namespace {

// The first call the driver is timed with: the number of device types, which
// needs every type's prototype.
using TypeCount = int (*)(int*);

} // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: %s <library> [Zk_Get_Number_Of_Types]\n", argv[0]);
        return 64;
    }
    const int64_t start = monotonic_ns();
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    const int64_t opened = monotonic_ns();
    if (!library) {
        std::printf("dlopen failed: %s\n", dlerror());
        return 1;
    }
    int64_t called = opened;
    if (argc == 3) {
        const auto call = reinterpret_cast<TypeCount>(dlsym(library, argv[2]));
        int count = 0;
        if (!call || call(&count) != 0 || count <= 0) {
            std::printf("first call %s failed\n", argv[2]);
            return 1;
        }
        called = monotonic_ns();
    }
    if (dlclose(library) != 0) {
        std::printf("dlclose failed: %s\n", dlerror());
        return 1;
    }
    const int64_t closed = monotonic_ns();
    std::printf("%lld %lld %lld\n", static_cast<long long>(opened - start), static_cast<long long>(called - opened),
                static_cast<long long>(closed - called));
    return 0;
}
