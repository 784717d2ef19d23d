/*
 * Tests the storage of configuration text in two scope directories, chosen through environment
 * variables. A write puts a plain copy of the text and a data file into the scope directory; the
 * data file holds the scrambled text followed by a four-byte CRC-32 of the plain text. A read
 * decodes the data file and checks that CRC. The StorageTest fixture points both scopes into a
 * scratch directory and wraps read and write so the thrown Error can be examined. The remaining
 * tests cover the encoding alone, code 903 messages with the system reason and the file, what
 * stands at the data file's path, file modes, links, and the order in which the directory is
 * chosen.
 */
#include "core/configuration_storage.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <set>

#include "core/configuration_encoding.h"
#include "core/error.h"
#include "scratch_directory.h"

namespace {

namespace fs = std::filesystem;

// A block-style document with one library parameter, so it differs from the flow style used
// elsewhere.
const std::string sample_text =
    "use_local_scope: true\nlibrary:\n  - param: 350\n    num: 1\n    alnum: \"\"\n    type: 1\ndevices: []\n";

// The zlib CRC-32 of the text, least significant byte first, which is the form expected after the
// scrambled bytes. For example, a CRC of 0x11223344 gives the bytes 44 33 22 11.
std::string crc_bytes(const std::string& text) {
    const uint32_t crc = crc32(0L, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size()));
    std::string bytes;
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((crc >> (8 * i)) & 0xff));
    return bytes;
}

// The message of a storage failure: the text of its kind, the reason, the file.
std::string storage_message(const std::string& reason, const fs::path& file,
                            const std::string& kind = "broken configuration") {
    // For example: "broken configuration: broken checksum: " followed by the full path.
    return kind + ": " + reason + ": " + file.string();
}
const std::string unwritable = "cannot write the configuration";
const std::string unreadable = "cannot read the configuration";

// Lists the names in a directory, so a test can show that no temporary file was left behind.
std::set<std::string> names_in(const fs::path& directory) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) names.insert(entry.path().filename().string());
    return names;
}

// Both scopes in a scratch directory, as the test runner sets them.
class StorageTest : public ::testing::Test {
protected:
    // The storage member is built before these variables are set. Later tests also change the
    // variables after construction, so they rely on the storage reading them at each call.
    StorageTest() {
        environment.set("ZOREK_LYN36_USER_DIR", (scratch.path() / "user").string());
        environment.set("ZOREK_LYN36_SYSTEM_DIR", (scratch.path() / "system").string());
    }
    // Any scope other than per_user_scope maps to "system" here, including scopes the storage
    // itself does not know.
    fs::path scope_dir(int scope) const { return scratch.path() / (scope == per_user_scope ? "user" : "system"); }
    fs::path data_file(int scope = per_user_scope) const { return scope_dir(scope) / configuration_data_file; }
    fs::path plain_file(int scope = per_user_scope) const { return scope_dir(scope) / configuration_plain_file; }

    // Runs write and returns the Error it throws.
    Error failed_write(int scope, const std::string& text) {
        try {
            storage.write(scope, text);
        } catch (const Error& e) {
            return e;
        }
        ADD_FAILURE() << "write succeeded";
        return Error(0, "%s", "");
    }
    Error failed_read(int scope) {
        try {
            storage.read(scope);
        } catch (const Error& e) {
            return e;
        }
        ADD_FAILURE() << "read succeeded";
        return Error(0, "%s", "");
    }

    ScratchDirectory scratch;
    ScopedEnvironment environment;
    ConfigurationStorage storage;
};

TEST_F(StorageTest, both_scopes_round_trip_with_data_file_and_plain_copy) {
    for (int scope : {per_user_scope, machine_wide_scope}) {
        SCOPED_TRACE(scope);
        const std::string text = sample_text + "# scope " + std::to_string(scope) + "\n";
        storage.write(scope, text);

        // The data file is the text's length plus four CRC bytes. Its first part must differ from
        // the text, and the plain copy must equal the text.
        EXPECT_EQ(storage.read(scope), text);
        const std::string data = file_bytes(data_file(scope));
        ASSERT_EQ(data.size(), text.size() + 4);
        EXPECT_EQ(data.substr(text.size()), crc_bytes(text));
        EXPECT_NE(data.substr(0, text.size()), text) << "the text must be scrambled";
        EXPECT_EQ(file_bytes(plain_file(scope)), text) << "plain copy keeps LF line ends";
    }
    EXPECT_NE(file_bytes(data_file(per_user_scope)), file_bytes(data_file(machine_wide_scope)));
}

TEST_F(StorageTest, a_scope_without_data_file_reads_nothing) {
    // Without a directory the read gives nullopt rather than an error, and so does
    // stored_data_bytes.
    EXPECT_EQ(storage.read(per_user_scope), std::nullopt) << "no directory";
    EXPECT_EQ(stored_data_bytes(per_user_scope), std::nullopt);
    fs::create_directories(scope_dir(per_user_scope));
    // A link to a path that does not exist also reads as nothing, as a missing file does.
    fs::create_symlink(scratch.path() / "nowhere", data_file());
    EXPECT_EQ(storage.read(per_user_scope), std::nullopt) << "a link to nothing: the write creates its file";
    EXPECT_EQ(stored_data_bytes(per_user_scope), std::nullopt);
}

// A directory in the data file's place must not read as an empty
// configuration, nor a pipe be opened (it would wait for a writer).
TEST_F(StorageTest, anything_but_a_regular_file_at_the_data_files_path_is_a_read_failure_and_stays) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        std::string reason;
    };
    // Reasons are taken from strerror so they match the platform's wording. A pipe has its own
    // text, "Not a regular file", because opening it is not attempted.
    const std::vector<Case> cases{
        {"directory", [](const fs::path& p) { fs::create_directory(p); }, std::strerror(EISDIR)},
        {"link to a directory",
         [this](const fs::path& p) {
             fs::create_directory(scratch.path() / "elsewhere");
             fs::create_directory_symlink(scratch.path() / "elsewhere", p);
         },
         std::strerror(EISDIR)},
        {"pipe", [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }, "Not a regular file"},
        {"link to itself", [](const fs::path& p) { fs::create_symlink(p.filename(), p); }, std::strerror(ELOOP)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with an empty scope directory and no "elsewhere" target, so nothing
        // from the previous case remains.
        fs::remove_all(scope_dir(per_user_scope));
        fs::remove_all(scratch.path() / "elsewhere");
        fs::create_directories(scope_dir(per_user_scope));
        c.make(data_file());
        // symlink_status looks at the link itself, so the final check shows that a link was not
        // replaced by what it points to.
        const auto kind = fs::symlink_status(data_file()).type();

        const Error e = failed_read(per_user_scope);
        EXPECT_EQ(e.code(), 903);
        // The path may lose its start to the message's bound; the file's name stays.
        const std::string message = e.what();
        const std::string head = unreadable + ": " + c.reason + ": ";
        EXPECT_EQ(message.substr(0, head.size()), head);
        EXPECT_TRUE(message.ends_with("/user/" + std::string(configuration_data_file))) << message;
        // stored_data_bytes must fail with exactly the message the read gave, not return any
        // bytes.
        try {
            stored_data_bytes(per_user_scope);
            ADD_FAILURE() << "the bytes of something that is no file";
        } catch (const Error& bytes_error) {
            EXPECT_EQ(std::string(bytes_error.what()), e.what());
        }
        EXPECT_EQ(fs::symlink_status(data_file()).type(), kind) << "what stands there stays";
    }
}

TEST(ConfigurationEncoding, every_byte_value_survives_and_the_keystream_has_period_256) {
    std::string text;
    // 768 bytes, with each value from 0 to 255 appearing three times in order.
    for (int i = 0; i < 3 * 256; ++i) text.push_back(static_cast<char>(i % 256));
    const std::string encoded = encode_configuration(text);
    ASSERT_EQ(encoded.size(), text.size() + 4);
    EXPECT_EQ(decode_configuration(encoded), text);

    // XOR with the plain text leaves the keystream: it repeats after 256 bytes, not earlier.
    std::string keystream(text.size(), '\0');
    for (size_t i = 0; i < text.size(); ++i) keystream[i] = static_cast<char>(encoded[i] ^ text[i]);
    EXPECT_EQ(keystream.substr(0, 256), keystream.substr(256, 256));
    // All 256 keystream bytes in one period are distinct. A shorter period k would allow at most k
    // distinct values, so 256 distinct values rule out any period below 256.
    EXPECT_EQ(std::set<char>(keystream.begin(), keystream.begin() + 256).size(), 256u);
}

// An empty text encodes to nothing but the CRC bytes of the empty text, and those bytes decode
// back to an empty text.
TEST(ConfigurationEncoding, the_crc_of_nothing_decodes_to_an_empty_text) {
    EXPECT_EQ(encode_configuration(""), crc_bytes(""));
    EXPECT_EQ(decode_configuration(crc_bytes("")), "");
}

struct Damage {
    const char* name;
    std::string (*damage)(std::string encoded);
};

// Covers files shorter than the four CRC bytes, a flipped bit in the scrambled part or in the CRC,
// and a file cut by one byte. e.size()-5 is the last scrambled byte because the last four bytes
// are the CRC.
const Damage damaged_files[] = {
    {"empty file", [](std::string) { return std::string(); }},
    {"1 byte", [](std::string e) { return e.substr(0, 1); }},
    {"2 bytes", [](std::string e) { return e.substr(0, 2); }},
    {"3 bytes", [](std::string e) { return e.substr(0, 3); }},
    {"first scrambled byte", [](std::string e) { e[0] ^= 0x01; return e; }},
    {"last scrambled byte", [](std::string e) { e[e.size() - 5] ^= 0x80; return e; }},
    {"first CRC byte", [](std::string e) { e[e.size() - 4] ^= 0x01; return e; }},
    {"last CRC byte", [](std::string e) { e[e.size() - 1] ^= 0x40; return e; }},
    {"cut before the CRC", [](std::string e) { return e.substr(0, e.size() - 1); }},
};

TEST_F(StorageTest, damaged_data_file_is_error_903_naming_the_file_and_damaged_import_is_broken_checksum) {
    for (const Damage& damage : damaged_files) {
        SCOPED_TRACE(damage.name);
        const std::string damaged = damage.damage(encode_configuration(sample_text));
        fs::create_directories(scope_dir(per_user_scope));
        write_bytes(data_file(), damaged);

        // A read reports "broken checksum" with the file's path and code 903. Decoding the same
        // bytes directly gives only "broken checksum", with no path.
        const Error on_read = failed_read(per_user_scope);
        EXPECT_EQ(on_read.code(), 903);
        EXPECT_EQ(std::string(on_read.what()), storage_message("broken checksum", data_file()));
        EXPECT_EQ(file_bytes(data_file()), damaged) << "reading never changes the file";

        try {
            decode_configuration(damaged);
            ADD_FAILURE() << "decoded";
        } catch (const Error& e) {
            EXPECT_EQ(e.code(), 903);
            EXPECT_STREQ(e.what(), "broken checksum");
        }
    }
}

TEST_F(StorageTest, a_percent_in_the_path_is_never_a_conversion) {
    // The conversions appear literally in the expected message, so the path is copied into it as
    // text.
    const fs::path directory = scratch.path() / "%s%n%x";
    environment.set("ZOREK_LYN36_USER_DIR", directory.string());
    fs::create_directories(directory);
    write_bytes(directory / configuration_data_file, "bad");

    const Error e = failed_read(per_user_scope);
    EXPECT_EQ(e.code(), 903);
    EXPECT_EQ(std::string(e.what()), storage_message("broken checksum", directory / configuration_data_file));
}

// A file that cannot be replaced is simulated by a directory in its place:
// permission bits do not stop root, which runs CI.
TEST_F(StorageTest, a_failed_write_keeps_the_stored_files_and_leaves_no_temporary_file) {
    struct Case {
        const char* blocked;
        bool data_file_kept;
    };
    // Blocking the plain copy leaves the old data file, because the plain copy is written first
    // and the failure stops the write before the data file. Blocking the data file leaves the new
    // text already in the plain copy.
    for (const Case& c : {Case{configuration_plain_file, true}, Case{configuration_data_file, false}}) {
        SCOPED_TRACE(c.blocked);
        fs::remove_all(scope_dir(per_user_scope));
        storage.write(per_user_scope, sample_text);
        const std::string data_before = file_bytes(data_file());
        const fs::path blocked = scope_dir(per_user_scope) / c.blocked;
        // The stored file is swapped for a directory of the same name, so replacing it fails with
        // EISDIR.
        fs::remove(blocked);
        fs::create_directory(blocked);

        const Error e = failed_write(per_user_scope, "use_local_scope: false\n");
        EXPECT_EQ(e.code(), 903);
        EXPECT_EQ(std::string(e.what()), storage_message(std::strerror(EISDIR), blocked, unwritable));
        if (c.data_file_kept) {
            EXPECT_EQ(file_bytes(data_file()), data_before) << "the data file is not written after the plain copy failed";
            EXPECT_EQ(storage.read(per_user_scope), sample_text);
        } else {
            EXPECT_EQ(file_bytes(plain_file()), "use_local_scope: false\n") << "the plain copy comes first";
        }
        // Only the two stored names remain in the directory, so no temporary file is left after
        // the failure.
        EXPECT_EQ(names_in(scope_dir(per_user_scope)),
                  (std::set<std::string>{configuration_data_file, configuration_plain_file}));
    }
}

TEST_F(StorageTest, a_scope_directory_below_a_regular_file_is_903_with_the_system_reason) {
    write_bytes(scratch.path() / "file", "x");
    // The scope directory sits below a regular file, so creating it fails with ENOTDIR. The
    // message names that directory, not the data file.
    environment.set("ZOREK_LYN36_USER_DIR", (scratch.path() / "file" / "sub").string());

    const Error e = failed_write(per_user_scope, sample_text);
    EXPECT_EQ(e.code(), 903);
    EXPECT_EQ(std::string(e.what()), storage_message(std::strerror(ENOTDIR), scratch.path() / "file" / "sub", unwritable));
}

// Files of the kernel stand in for unreadable ones: permission bits do not stop root.
TEST_F(StorageTest, a_data_file_that_cannot_be_opened_or_read_is_903_with_the_system_reason) {
    struct Case {
        const char* target;
        int error;
    };
    // Each kernel file is reached through a link at the data file's path. The expected reasons are
    // EACCES when opening the first and EIO when reading the second.
    for (const Case& c : {Case{"/proc/sys/vm/drop_caches", EACCES}, Case{"/proc/self/mem", EIO}}) {
        SCOPED_TRACE(c.target);
        fs::remove_all(scope_dir(per_user_scope));
        fs::create_directories(scope_dir(per_user_scope));
        fs::create_symlink(c.target, data_file());

        const Error e = failed_read(per_user_scope);
        EXPECT_EQ(e.code(), 903);
        EXPECT_EQ(std::string(e.what()), storage_message(std::strerror(c.error), data_file(), unreadable));
    }
}

TEST_F(StorageTest, a_long_path_loses_its_start_and_keeps_the_reason_and_the_file_name) {
    struct Case {
        const char* name;
        std::string piece; // repeated into a directory name longer than the message
    };
    const Case cases[] = {
        {"ASCII", "abcdefghij"}, {"two-byte characters", "\u017E"}, {"three-byte characters", "\u20AC"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string name;
        while (name.size() < 120) name += c.piece;
        const fs::path directory = scratch.path() / name;
        environment.set("ZOREK_LYN36_USER_DIR", directory.string());
        fs::create_directories(directory);
        write_bytes(directory / configuration_data_file, "bad");

        const std::string message = failed_read(per_user_scope).what();
        // Ends in U+2026, which marks where the start of the path was cut away.
        const std::string head = "broken configuration: broken checksum: \u2026";
        ASSERT_EQ(message.compare(0, head.size(), head), 0) << message;
        EXPECT_GE(message.size(), size_t(error_message_size - 3)) << "only what a cut character needs is lost";
        // The message never exceeds error_message_size-1 bytes.
        EXPECT_LE(message.size(), size_t(error_message_size - 1));
        const std::string tail = message.substr(head.size());
        const std::string path = (directory / configuration_data_file).string();
        EXPECT_EQ(path.substr(path.size() - tail.size()), tail) << "the end of the path";
        // The first byte of the kept path is not a UTF-8 continuation byte (10xxxxxx), so the cut
        // falls between characters.
        EXPECT_NE(static_cast<unsigned char>(tail[0]) & 0xC0, 0x80) << "starts on a character";
    }
}

TEST_F(StorageTest, writing_creates_missing_directories) {
    // None of a, b or c exists beforehand, so the write has to create all three levels.
    environment.set("ZOREK_LYN36_USER_DIR", (scratch.path() / "a" / "b" / "c").string());
    storage.write(per_user_scope, sample_text);
    EXPECT_EQ(storage.read(per_user_scope), sample_text);
}

TEST_F(StorageTest, new_files_follow_the_umask_and_replaced_files_keep_their_mode) {
    // With umask 022 new files get 0666 & ~022 = 0644. A file whose mode was changed to 0640 keeps
    // 0640 when rewritten. The old umask is restored at the end.
    const mode_t old_umask = ::umask(022);
    storage.write(per_user_scope, sample_text);
    EXPECT_EQ(fs::status(data_file()).permissions(), fs::perms(0644));
    EXPECT_EQ(fs::status(plain_file()).permissions(), fs::perms(0644));

    fs::permissions(data_file(), fs::perms(0640));
    storage.write(per_user_scope, sample_text + "# again\n");
    EXPECT_EQ(fs::status(data_file()).permissions(), fs::perms(0640));
    ::umask(old_umask);
}

TEST_F(StorageTest, a_linked_data_file_is_replaced_where_the_link_points) {
    storage.write(per_user_scope, sample_text);
    const fs::path elsewhere = scratch.path() / "kept.dat";
    // The data file is moved away and a link put in its place. The write must go to the target and
    // leave the link standing.
    fs::rename(data_file(), elsewhere);
    fs::create_symlink(elsewhere, data_file());

    storage.write(per_user_scope, "use_local_scope: false\n");
    EXPECT_TRUE(fs::is_symlink(data_file()));
    EXPECT_EQ(decode_configuration(file_bytes(elsewhere)), "use_local_scope: false\n");
}

TEST_F(StorageTest, a_scope_without_directory_reads_nothing_and_refuses_writes) {
    // Scope 2 has no directory in the storage, even though the fixture's scope_dir would map it to
    // "system".
    const int unknown_scope = 2;
    EXPECT_EQ(storage.read(unknown_scope), std::nullopt);
    const Error e = failed_write(unknown_scope, sample_text);
    EXPECT_EQ(e.code(), 903);
    EXPECT_STREQ(e.what(), "no configuration directory");
}

struct DirectoryCase {
    const char* name;
    // A value of nullopt unsets the variable for that case; a string sets it, even an empty one.
    std::map<std::string, std::optional<std::string>> environment;
    int scope;
    std::string expected;
};

// The scope's variable is used first. Otherwise an absolute XDG_CONFIG_HOME is used, then
// HOME/.config. An empty or relative value counts as unset. The machine-wide scope falls back to
// ZK_SYSCONFDIR when its variable is unset.
TEST(ConfigurationDirectory, follows_the_variables_then_xdg_then_home) {
    const std::string sysconf_default = std::string(ZK_SYSCONFDIR) + "/ZOREK/ZOREK_LYN36";
    const std::optional<std::string> unset;
    const DirectoryCase cases[] = {
        {"user variable", {{"ZOREK_LYN36_USER_DIR", "/cfg/user"}, {"XDG_CONFIG_HOME", "/xdg"}}, per_user_scope,
         "/cfg/user"},
        {"system variable", {{"ZOREK_LYN36_SYSTEM_DIR", "/cfg/system"}}, machine_wide_scope, "/cfg/system"},
        {"absolute XDG", {{"ZOREK_LYN36_USER_DIR", unset}, {"XDG_CONFIG_HOME", "/xdg"}, {"HOME", "/home/u"}},
         per_user_scope, "/xdg/ZOREK/ZOREK_LYN36"},
        {"relative XDG is ignored",
         {{"ZOREK_LYN36_USER_DIR", unset}, {"XDG_CONFIG_HOME", "xdg"}, {"HOME", "/home/u"}}, per_user_scope,
         "/home/u/.config/ZOREK/ZOREK_LYN36"},
        {"HOME fallback", {{"ZOREK_LYN36_USER_DIR", ""}, {"XDG_CONFIG_HOME", unset}, {"HOME", "/home/u"}},
         per_user_scope, "/home/u/.config/ZOREK/ZOREK_LYN36"},
        {"machine-wide default", {{"ZOREK_LYN36_SYSTEM_DIR", unset}}, machine_wide_scope, sysconf_default},
    };
    for (const DirectoryCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new ScopedEnvironment in each iteration undoes that case's settings before the next
        // case begins.
        ScopedEnvironment environment;
        for (const auto& [name, value] : c.environment) {
            if (value) environment.set(name, *value);
            else environment.unset(name);
        }
        const auto directory = configuration_directory(c.scope);
        ASSERT_TRUE(directory.has_value());
        EXPECT_EQ(directory->string(), c.expected);
    }
}

} // namespace
