// An application in a process of its own: planted_host <library>|-bare.
// Loads the driver library by its path (or, with -bare, the D2XX library by
// its bare name, as a control that the planted file is loadable), then prints
// "loaded <path>" for every mapped file named libftd2xx.so.
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const int bare = strcmp(argv[1], "-bare") == 0;
    if (!dlopen(bare ? "libftd2xx.so" : argv[1], RTLD_NOW | RTLD_LOCAL)) {
        printf("dlopen: %s\n", dlerror());
        return bare ? 0 : 1;
    }
    FILE* maps = fopen("/proc/self/maps", "r");
    if (!maps) return 1;
    char line[4096];
    char last[4096] = "";
    while (fgets(line, sizeof line, maps)) {
        const char* path = strchr(line, '/');
        if (!path || !strstr(path, "/libftd2xx.so\n") || strcmp(path, last) == 0) continue;
        snprintf(last, sizeof last, "%s", path);
        printf("loaded %s", path);
    }
    fclose(maps);
    return 0;
}
