#pragma once
// What the fuzz harnesses share: one way to fail that libFuzzer reports with
// the input, and a library log that goes nowhere.
#include <stdlib.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/file_logger.h"

namespace fuzz {

// A broken rule: said once on stderr, then the abort libFuzzer records as a crash.
[[noreturn]] inline void fail(const char* rule) {
    std::fprintf(stderr, "fuzz rule broken: %s\n", rule);
    std::abort();
}

inline void require(bool holds, const char* rule) {
    if (!holds) fail(rule);
}

// Millions of runs must not fill the disk with logged refusals: the log is
// opened once, through a link to /dev/null in a directory that is gone again
// before the first run. The working directory stays, so relative corpus and
// artifact paths keep working. Every configuration scope points nowhere real.
inline void send_the_log_nowhere() {
    char previous[PATH_MAX];
    char directory[] = "/tmp/zorek-fuzz.XXXXXX";
    if (!::getcwd(previous, sizeof previous) || !::mkdtemp(directory) || ::chdir(directory) != 0 ||
        ::symlink("/dev/null", "ZOREK_LYN36.log") != 0)
        fail("cannot prepare the log");
    main_log().log("fuzzing");
    const std::string base(directory);
    if (::unlink((base + "/ZOREK_LYN36.log").c_str()) != 0 || ::chdir(previous) != 0 || ::rmdir(directory) != 0)
        fail("cannot put the log away");
    ::setenv("ZOREK_LYN36_USER_DIR", (base + "/user").c_str(), 1);
    ::setenv("ZOREK_LYN36_SYSTEM_DIR", (base + "/system").c_str(), 1);
    ::setenv("ZOREK_VIRTUAL_RUNTIME_DIR", (base + "/runtime").c_str(), 1);
    ::unsetenv("ZOREK_VIRTUAL_HARDWARE");
}

} // namespace fuzz
