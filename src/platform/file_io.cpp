/*
 * Reads whole files and replaces them so that readers see either the old or the new content.
 * replace_file resolves a symbolic link, creates an exclusively opened temporary file beside the
 * target, copies the old mode, writes and fsyncs the content, renames it over the target and then
 * fsyncs the directory. TemporaryFile owns both the descriptor and the path: its destructor closes
 * the file and unlinks it unless rename_to succeeded, so an exception thrown by fail at any step
 * before the rename leaves the target untouched. Errors reach callers as std::ios_base::failure
 * carrying the errno value.
 */
#include "platform/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <ios>
#include <iterator>
#include <random>
#include <string>
#include <system_error>

namespace platform {

namespace {

// Bounds the retries when a generated name already exists; after this many EEXIST failures the
// constructor throws with EEXIST.
constexpr int temporary_name_attempts = 100;

[[noreturn]] void fail(const std::string& what, int error_number) {
    throw std::ios_base::failure(what, std::error_code(error_number, std::generic_category()));
}

// A name no other writer uses: the target's name, our pid, a counter and random bits.
std::filesystem::path temporary_name_for(const std::filesystem::path& target) {
    // Shared by all threads and incremented atomically, so two calls in one process get different
    // counter values.
    static std::atomic<unsigned> counter{0};
    // One generator per thread, seeded once, so threads never share generator state.
    static thread_local std::mt19937 random{std::random_device{}()};
    // The leading dot hides the file from plain listings; for target "a.txt" in process 1234 the
    // first name is ".a.txt.1234.0.<random>.tmp".
    std::string name = "." + target.filename().string() + "." + std::to_string(::getpid()) + "." +
                       std::to_string(counter.fetch_add(1)) + "." + std::to_string(random() & 0xffffff) + ".tmp";
    return target.parent_path() / name;
}

// The temporary file: removed on destruction unless it was renamed into place.
class TemporaryFile {
public:
    explicit TemporaryFile(const std::filesystem::path& target) {
        for (int attempt = 0; attempt < temporary_name_attempts; ++attempt) {
            path_ = temporary_name_for(target);
            // 0666 lets the umask decide, as for any new file; mkstemp's 0600 would not.
            fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd_ >= 0) return;
            // Any error other than a name clash, such as a missing directory or no permission,
            // ends the attempts at once.
            if (errno != EEXIST) fail("cannot create a temporary file beside " + target.string(), errno);
        }
        fail("cannot create a temporary file beside " + target.string(), EEXIST);
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() {
        if (fd_ >= 0) ::close(fd_);
        // Also runs when a write, fsync, close or rename has thrown, which removes the partial
        // file.
        if (!renamed_) ::unlink(path_.c_str());
    }

    void write_all(std::string_view content) {
        const char* data = content.data();
        size_t left = content.size();
        while (left > 0) {
            // write may take fewer bytes than asked; the loop advances past what was written and
            // retries after a signal interruption.
            const ssize_t written = ::write(fd_, data, left);
            if (written < 0) {
                if (errno == EINTR) continue;
                fail("cannot write " + path_.string(), errno);
            }
            data += written;
            left -= static_cast<size_t>(written);
        }
    }

    void copy_mode_of(const std::filesystem::path& target) {
        struct stat existing {};
        // Only an existing regular target gives its mode; masking with 07777 keeps the permission,
        // setuid, setgid and sticky bits and drops the file type bits.
        if (::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode))
            if (::fchmod(fd_, existing.st_mode & 07777) != 0) fail("cannot set the mode of " + path_.string(), errno);
    }

    // fsync and close: a full disk or an I/O error shows up here at the latest.
    void finish() {
        if (::fsync(fd_) != 0) fail("cannot flush " + path_.string(), errno);
        const int fd = fd_;
        // fd_ is cleared before close, so the destructor never closes the descriptor a second
        // time, even when close fails.
        fd_ = -1;
        if (::close(fd) != 0) fail("cannot close " + path_.string(), errno);
    }

    void rename_to(const std::filesystem::path& target) {
        if (::rename(path_.c_str(), target.c_str()) != 0) fail("cannot replace " + target.string(), errno);
        // Set only after a successful rename, so the destructor never unlinks the name that is now
        // the target.
        renamed_ = true;
    }

private:
    std::filesystem::path path_;
    int fd_ = -1;
    bool renamed_ = false;
};

std::filesystem::path resolved_target(const std::filesystem::path& target) {
    std::error_code error;
    // A target that is not a link, including one that does not exist yet, is used as given; a link
    // that cannot be resolved falls back to the link's own path, which the rename then replaces.
    if (!std::filesystem::is_symlink(target, error)) return target;
    std::filesystem::path resolved = std::filesystem::canonical(target, error);
    return error ? target : resolved;
}

// Makes the rename itself survive a power loss; failing here loses nothing written.
void flush_directory(const std::filesystem::path& directory) {
    // An empty parent means the file was named without a directory, so the current directory is
    // flushed.
    const int fd = ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

std::string read_file(const std::filesystem::path& file) {
    std::ifstream stream;
    // Enabling exceptions before open makes an unopenable or unreadable file throw
    // std::ios_base::failure instead of returning an empty string.
    stream.exceptions(std::ios::failbit | std::ios::badbit);
    stream.open(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

void replace_file(const std::filesystem::path& target_path, std::string_view content) {
    const std::filesystem::path target = resolved_target(target_path);
    TemporaryFile temporary(target);
    temporary.copy_mode_of(target);
    temporary.write_all(content);
    temporary.finish();
    temporary.rename_to(target);
    // Runs only after the rename succeeded; its own failures are ignored because the content is
    // already in place.
    flush_directory(target.parent_path());
}

} // namespace platform
