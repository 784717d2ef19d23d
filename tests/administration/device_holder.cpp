// Another application holding a device open: opens the alias through the
// driver library, prints "open" (or "failed <result>") and keeps the device
// until its standard input ends.
//   device_holder <alias>
#include <cstdio>

#include "zorek_lyn36.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    unsigned int handle = 0;
    const int result = Zk_Init_Driver(&handle, argv[1]);
    if (result != 0) {
        std::printf("failed %d\n", result);
        return 1;
    }
    std::printf("open\n");
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    Zk_Close_Driver(handle);
    return 0;
}
