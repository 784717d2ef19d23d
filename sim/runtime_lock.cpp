/*
 * Finds and checks a per-user runtime directory, builds lock file names in it, and takes or probes
 * flock locks on those files. acquire resolves the directory through runtime_directory, opens or
 * creates the lock file, and retries a non-blocking exclusive lock for a short window. release
 * unlocks only in the process recorded as the taker, then closes. lock_is_taken tries a
 * non-blocking shared lock on an existing file and never creates one. Failures other than
 * contention leave through refuse as a Refusal that carries the caller's failure_result.
 */
#include "runtime_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "refusal.h"

namespace sim {

namespace {

// Probes hold their shared lock for microseconds; an open retries this long.
constexpr auto contended_retry = std::chrono::milliseconds(20);
// Pause between contended attempts: with a 20 ms window and 200 µs pauses, acquire makes at most
// about a hundred tries before it gives up.
constexpr auto retry_pause = std::chrono::microseconds(200);

std::string default_runtime_directory() {
    // An empty variable counts as unset, so ZOREK_VIRTUAL_RUNTIME_DIR set to "" falls through to
    // the next choice.
    if (const char* dir = std::getenv("ZOREK_VIRTUAL_RUNTIME_DIR"); dir && *dir) return dir;
    if (const char* dir = std::getenv("XDG_RUNTIME_DIR"); dir && *dir) return std::string(dir) + "/zorek-virtual";
    // The effective uid keeps users apart in the shared /tmp: uid 1000 gives
    // /tmp/zorek-virtual-1000.
    return "/tmp/zorek-virtual-" + std::to_string(geteuid());
}

} // namespace

std::string runtime_directory(int failure_result) {
    const std::string dir = default_runtime_directory();
    struct stat status {};
    // lstat, not stat, so a symbolic link is seen as itself and refused below instead of being
    // followed.
    if (lstat(dir.c_str(), &status) != 0) {
        if (errno != ENOENT)
            refuse(failure_result, "runtime directory %s: %s", dir.c_str(), std::strerror(errno));
        // EEXIST is accepted because another process may create the directory between the lstat
        // and the mkdir; the second lstat then reads whatever stands there, and the checks below
        // apply to it.
        if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
            refuse(failure_result, "runtime directory %s cannot be created: %s", dir.c_str(), std::strerror(errno));
        if (lstat(dir.c_str(), &status) != 0)
            refuse(failure_result, "runtime directory %s: %s", dir.c_str(), std::strerror(errno));
    }
    if (S_ISLNK(status.st_mode)) refuse(failure_result, "runtime directory %s is a symbolic link", dir.c_str());
    if (!S_ISDIR(status.st_mode)) refuse(failure_result, "runtime directory %s is not a directory", dir.c_str());
    // Applies to a directory found as well as to one just created.
    if (status.st_uid != geteuid())
        refuse(failure_result, "runtime directory %s belongs to another user", dir.c_str());
    return dir;
}

// bridge "pci", bus 3 and slot 7 give "card-pci-3-7.lock".
std::string card_lock_name(const char* bridge, uint32_t bus, uint32_t slot) {
    return std::string("card-") + bridge + "-" + std::to_string(bus) + "-" + std::to_string(slot) + ".lock";
}

std::string interface_lock_name(const std::string& serial) {
    static const char digits[] = "0123456789ABCDEF";
    std::string name = "ftdi-";
    // unsigned char keeps c >> 4 within 0..15 for high bytes. '/' and '.' are escaped too: "a/b"
    // becomes "ftdi-a%2Fb.lock", so no serial can add a path separator or "..".
    for (const unsigned char c : serial) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-') {
            name += static_cast<char>(c);
        } else {
            name += '%';
            name += digits[c >> 4];
            name += digits[c & 15];
        }
    }
    return name + ".lock";
}

bool LockFile::acquire(const std::string& name, int failure_result) {
    // A lock this object already holds is dropped first, so one LockFile never keeps two
    // descriptors.
    release();
    const std::string path = runtime_directory(failure_result) + "/" + name;
    // Close-on-exec: programs started from here must not inherit the lock.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) refuse(failure_result, "lock file %s: %s", path.c_str(), std::strerror(errno));
    const auto give_up = std::chrono::steady_clock::now() + contended_retry;
    // EINTR retries at once. Contention (EWOULDBLOCK) pauses and retries until give_up. Any other
    // error closes the descriptor and refuses.
    while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        if (error == EINTR) continue;
        if (error != EWOULDBLOCK || std::chrono::steady_clock::now() >= give_up) {
            close(fd);
            // False is returned only for contention that outlasted the window; the descriptor is
            // already closed.
            if (error == EWOULDBLOCK) return false;
            refuse(failure_result, "lock file %s: %s", path.c_str(), std::strerror(error));
        }
        std::this_thread::sleep_for(retry_pause);
    }
    fd_ = fd;
    owner_ = static_cast<int>(getpid());
    return true;
}

void LockFile::release() {
    if (fd_ >= 0) {
        // Unlocked first: a process forked meanwhile shares the descriptor,
        // and the close alone would leave the lock to it. The holder's close
        // frees the interface whoever else shares the file, as a device's
        // close releases it; a forked copy tearing down leaves it alone.
        if (owner_ == static_cast<int>(getpid())) flock(fd_, LOCK_UN);
        close(fd_);
        fd_ = -1;
    }
}

bool lock_is_taken(const std::string& name) {
    std::string dir;
    try {
        // The 0 is never returned: the Refusal is caught here and read as not taken.
        dir = runtime_directory(0);
    } catch (const Refusal&) {
        return false; // opens fail there anyway
    }
    const int fd = open((dir + "/" + name).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    // A shared lock fails only against an exclusive holder; concurrent probes do not see each
    // other. Errors other than EWOULDBLOCK count as not taken.
    const bool taken = flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd); // also drops the shared lock
    return taken;
}

} // namespace sim
