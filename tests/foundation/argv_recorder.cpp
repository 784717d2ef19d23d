// Records its pid, arguments and open descriptors into the file named by
// ZK_RECORD_FILE, one item per line, and a last line "end", then exits.
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    const char* record = std::getenv("ZK_RECORD_FILE");
    if (!record) return 2;
    // Listed before anything of ours opens.
    int descriptors[256];
    int count = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        const int own = dirfd(dir);
        while (dirent* entry = readdir(dir)) {
            if (entry->d_name[0] == '.') continue;
            const int fd = std::atoi(entry->d_name);
            if (fd != own && count < 256) descriptors[count++] = fd;
        }
        closedir(dir);
    }
    std::FILE* out = std::fopen(record, "w");
    if (!out) return 3;
    std::fprintf(out, "pid %ld\n", static_cast<long>(getpid()));
    for (int i = 0; i < argc; ++i) std::fprintf(out, "arg %s\n", argv[i]);
    for (int i = 0; i < count; ++i) std::fprintf(out, "fd %d\n", descriptors[i]);
    std::fprintf(out, "end\n");
    std::fclose(out);
    return 0;
}
