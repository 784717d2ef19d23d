#pragma once
// Exclusive open shared between processes: a lock file per card and per
// interface in the runtime directory, held with flock from open to close. A
// process forked meanwhile shares the lock until its taker closes it.
#include <cstdint>
#include <string>

namespace sim {

// ZOREK_VIRTUAL_RUNTIME_DIR, else $XDG_RUNTIME_DIR/zorek-virtual, else
// /tmp/zorek-virtual-<uid>; created 0700 when missing. A symbolic link, a
// non-directory or another user's directory is refused with failure_result.
std::string runtime_directory(int failure_result);

// File names of the locks.
std::string card_lock_name(const char* bridge, uint32_t bus, uint32_t slot);
// The serial reduced to [A-Za-z0-9_-], every other byte as %XX.
std::string interface_lock_name(const std::string& serial);

class LockFile {
public:
    LockFile() = default;
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;
    ~LockFile() { release(); }

    // Takes the lock named name; false when another holder keeps it (a
    // contended attempt is retried for a few milliseconds, so a probe never
    // makes an open fail). Directory and file problems are refused with
    // failure_result.
    bool acquire(const std::string& name, int failure_result);
    void release();
    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
    int owner_ = -1; // the process that took the lock
};

// Whether some process holds the lock named name. Takes a shared lock for an
// instant; never creates the file.
bool lock_is_taken(const std::string& name);

} // namespace sim
