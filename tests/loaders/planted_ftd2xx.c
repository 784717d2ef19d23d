// A D2XX library planted in the current directory: when loaded, it leaves a
// mark there before anything of it is called.
#include <stdio.h>

__attribute__((constructor)) static void leave_mark(void) {
    FILE* mark = fopen("planted_ftd2xx_ran", "w");
    if (mark) fclose(mark);
}

unsigned int FT_GetLibraryVersion(unsigned int* version) {
    *version = 0x00DEAD00u;
    return 0;
}
