// Times the load of a library in this fresh process: dlopen, then dlclose,
// from a program that links neither Qt nor the driver library (the attach of
// the driver, or Qt Core as a reference). Prints "<dlopen ns> <dlclose ns>",
// or a reason and exit code 1.
#include <dlfcn.h>
#include <time.h>

#include <cstdint>
#include <cstdio>

namespace {
int64_t now_ns() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}
} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <library>\n", argv[0]);
        return 64;
    }
    const int64_t start = now_ns();
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    const int64_t opened = now_ns();
    if (!library) {
        std::printf("dlopen failed: %s\n", dlerror());
        return 1;
    }
    if (dlclose(library) != 0) {
        std::printf("dlclose failed: %s\n", dlerror());
        return 1;
    }
    const int64_t closed = now_ns();
    std::printf("%lld %lld\n", static_cast<long long>(opened - start), static_cast<long long>(closed - opened));
    return 0;
}
