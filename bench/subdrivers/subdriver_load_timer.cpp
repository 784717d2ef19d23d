// Times the first Zk_Init_Driver of a fresh process: loads the driver library
// given, opens the alias "module" and prints "<ns>", or a reason and exit code 1.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>

#include "clocks.h"
#include "zorek_lyn36.h"

int main(int argc, char** argv) {
    if (argc != 2) return 64;
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::printf("dlopen failed: %s\n", dlerror());
        return 1;
    }
    auto init = reinterpret_cast<decltype(&Zk_Init_Driver)>(dlsym(library, "Zk_Init_Driver"));
    unsigned int handle = 0;
    const int64_t start = monotonic_ns();
    const int result = init ? init(&handle, "module") : -1;
    const int64_t opened = monotonic_ns();
    if (result != 0) {
        std::printf("Zk_Init_Driver: %d\n", result);
        return 1;
    }
    std::printf("%lld\n", static_cast<long long>(opened - start));
    return 0;
}
