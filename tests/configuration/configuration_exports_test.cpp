// A configuration file through the exports: a crafted one costs nothing and
// changes nothing, every text stays as it was stored, every listed alias
// opens, the library section is checked like a set.
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "../api/api_fixture.h"
#include "core/configuration_encoding.h"
#include "core/configuration_storage.h"
#include "scratch_directory.h"
#include "support/main_log.h"

namespace {

namespace fs = std::filesystem;

// Fixture for driving the exported functions against a real configuration file. SetUp moves into
// the fixture's directory before ApiTest::SetUp runs, so the log is created there and not in the
// directory the run started in. TearDown lets ApiTest finish first and only then goes back, so the
// base teardown still runs inside that directory.
class ConfigurationFile : public ApiTest {
protected:
    // In a directory of its own: the log lands there.
    void SetUp() override {
        fs::current_path(directory.path());
        ApiTest::SetUp();
    }
    void TearDown() override {
        ApiTest::TearDown();
        fs::current_path(previous_directory);
    }

    // Both paths are built on each call from user_directory(), so they follow whatever that
    // directory is at the time.
    fs::path data_file() const { return fs::path(user_directory()) / configuration_data_file; }
    fs::path plain_file() const { return fs::path(user_directory()) / configuration_plain_file; }

    // Stores text as an older program may have written it (both files).
    void store_text(const std::string& text) {
        // The user directory may not exist yet in a fresh fixture, so it is created before either
        // file is written.
        fs::create_directories(user_directory());
        // The plain copy holds the text itself and the data file holds its encoded form, so both
        // files agree. Tests compare either of them byte for byte afterwards.
        write_bytes(plain_file(), text);
        write_bytes(data_file(), encode_configuration(text));
    }

    // Collects the names the export lists, by index, in the order it hands them out. The count
    // comes from Zk_Get_Number_Of_Devices. EXPECT is used rather than ASSERT so a failed call is
    // recorded and the helper still returns a vector.
    std::vector<std::string> listed_aliases() {
        unsigned int count = 0;
        EXPECT_EQ(Zk_Get_Number_Of_Devices(&count), 0);
        std::vector<std::string> names;
        for (unsigned int i = 0; i < count; ++i) {
            char name[ZK_TEXT_SIZE];
            EXPECT_EQ(Zk_Get_DeviceName(name, static_cast<int>(i)), 0);
            names.emplace_back(name);
        }
        return names;
    }

    // Reads a parameter of handle 0, which these tests use for library parameters. The number
    // starts at -1 so a call that fills nothing shows up, and the text is copied out only when the
    // caller asks for it.
    double library_parameter(unsigned int id, int* type, std::string* text = nullptr) {
        double number = -1;
        char buffer[ZK_TEXT_SIZE] = "";
        EXPECT_EQ(Zk_Get_Parameters(0, id, &number, buffer, type), 0);
        if (text) *text = buffer;
        return number;
    }

    // Initialised when the fixture is built, which is before SetUp changes the directory, so it
    // holds the directory to return to.
    fs::path previous_directory = fs::current_path();
};

// One FAKE device per identifier, with the aliases as written (flow style).
std::string document(const std::vector<std::pair<std::string, std::string>>& devices,
                     const std::string& library = "[]") {
    std::string text = "use_local_scope: true\nlibrary: " + library + "\ndevices:\n";
    for (const auto& [identifier, aliases] : devices)
        text += "  - {unique_identifier: " + identifier + ", readable_unique_identifier: r, device_type: FAKE, "
                "serial_number: S, aliases: [" + aliases + "]}\n";
    return text;
}

// The entry ends in a comma so several entries can be joined inside one flow sequence. The
// documents rely on that trailing comma being accepted.
std::string alias_entry(const std::string& name, const std::string& alnum = "") {
    return "{name: " + name + ", parameters: [{param: 280, num: 0, alnum: " + alnum + ", type: 1}]},";
}

TEST_F(ConfigurationFile, a_crafted_file_of_shared_nodes_is_refused_at_once_and_left_as_it_was) {
    // One parameter list shared by 300 aliases of one device listed 200
    // times: 18 million records if it were expanded.
    std::string parameters = "&p [";
    // The anchor &p opens a list of 300 parameters. Each entry leaves a trailing comma, and the
    // "]}" added on the next line closes the list.
    for (int i = 0; i < 300; ++i) parameters += "{param: " + std::to_string(i) + ", num: 0, alnum: '', type: 1},";
    std::string aliases = "&a [{name: a0, parameters: " + parameters + "]}";
    // Aliases a1 to a299 only refer to *p, so the text grows by one short entry per alias instead
    // of by 300 parameters.
    for (int i = 1; i < 300; ++i) aliases += ",{name: a" + std::to_string(i) + ", parameters: *p}";
    std::string text = "use_local_scope: true\nlibrary: []\ndevices:\n  - &d {unique_identifier: fake_1, "
                       "readable_unique_identifier: r, device_type: FAKE, serial_number: S, aliases: " +
                       aliases + "]}\n";
    // Adds 199 references to the anchored device, giving 200 devices in all.
    for (int i = 1; i < 200; ++i) text += "  - *d\n";
    // These bounds keep the file small, between 20 and 25 thousand bytes. Its expansion would be
    // huge, so the refusal has to come from the shared nodes and not from size.
    ASSERT_GT(text.size(), 20000u);
    ASSERT_LT(text.size(), 25000u);
    store_text(text);
    const std::string data_before = file_bytes(data_file());

    // The sentinel 7 must survive the failed call, which shows that nothing is written through the
    // pointer.
    unsigned int count = 7;
    EXPECT_EQ(Zk_Get_Number_Of_Devices(&count), 19903);
    EXPECT_EQ(count, 7u);
    char message[ZK_TEXT_SIZE];
    Zk_Get_ErrorMessage(19903, nullptr, message);
    EXPECT_NE(std::string(message).find("(\xF8\xE1" "dek 4)"), std::string::npos) << message;  // "(řádek 4)"
    unsigned int handle = 0;
    // Alias a0 is in the file but is not opened: nothing of the refused document was taken in.
    EXPECT_EQ(Zk_Init_Driver(&handle, "a0"), 23903);
    // Refusing the file leaves both stored files byte for byte as they were written.
    EXPECT_EQ(file_bytes(data_file()), data_before);
    EXPECT_EQ(file_bytes(plain_file()), text);
}

// What stands at the data file's path and is no file is reported, in the
// language chosen, and nothing of it or of the machine-wide scope is touched.
TEST_F(ConfigurationFile, a_directory_or_pipe_in_place_of_the_data_file_fails_the_listing_with_its_own_text) {
    // One kind of non-file at the data file's path, paired with the message language and the start
    // of the message expected in that language.
    struct Case {
        const char* name;
        bool directory; // else a pipe
        double language;
        std::string text; // Windows-1250
    };
    const std::vector<Case> cases{
        {"directory, English", true, 1, "cannot read the configuration: Is a directory: "},
        {"directory, Czech", true, 0, "nelze p\xF8" "e\xE8\xEDst konfiguraci: Je to adres\xE1\xF8: "},
        {"pipe, English", false, 1, "cannot read the configuration: Not a regular file: "},
        {"pipe, Czech", false, 0, "nelze p\xF8" "e\xE8\xEDst konfiguraci: Nen\xED b\xEC\x9En\xFD soubor: "},
    };
    // A machine-wide configuration that must not stand in for the per-user one.
    const fs::path system_data = fs::path(directory.path()) / "system" / configuration_data_file;
    // This file holds the only alias named "machine". If opening that alias succeeded, the listing
    // would have used the machine-wide file in place of the broken per-user one.
    fs::create_directories(system_data.parent_path());
    write_bytes(system_data, encode_configuration(document({{"fake_1", alias_entry("machine")}})));
    const std::string system_before = file_bytes(system_data);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty user directory, so the previous case's directory or pipe
        // is gone.
        fs::remove_all(user_directory());
        fs::create_directories(user_directory());
        if (c.directory) {
            fs::create_directory(data_file());
            // A file inside the directory lets the end of the case check that the directory was
            // neither emptied nor removed.
            write_bytes(data_file() / "kept", "kept");
        } else {
            // A named pipe sits at the data file's path. The expected result shows the listing
            // fails with its own text for it.
            ASSERT_EQ(mkfifo(data_file().c_str(), 0600), 0);
        }
        // Parameter 350 on handle 0 picks the message language: the cases pair 1 with English and
        // 0 with Czech.
        ASSERT_EQ(Zk_Set_Parameters(0, 350, c.language, nullptr, 1, 0), 0);

        unsigned int count = 7;
        EXPECT_EQ(Zk_Get_Number_Of_Devices(&count), 19903);
        EXPECT_EQ(count, 7u);
        char message[ZK_TEXT_SIZE];
        Zk_Get_ErrorMessage(19903, nullptr, message);
        // The path may lose its start to the message's bound; the file's name stays.
        const std::string shown = message;
        EXPECT_EQ(shown.substr(0, c.text.size()), c.text);
        EXPECT_TRUE(shown.ends_with(std::string("/") + configuration_data_file)) << shown;
        unsigned int handle = 0;
        // 23903 shows the failed per-user read is not replaced by the machine-wide configuration.
        EXPECT_EQ(Zk_Init_Driver(&handle, "machine"), 23903);

        // The directory or pipe is still there after the failed calls, and the machine-wide file
        // is checked unchanged below.
        EXPECT_EQ(fs::is_directory(data_file()), c.directory);
        if (c.directory) {
            EXPECT_EQ(file_bytes(data_file() / "kept"), "kept");
        } else {
            EXPECT_TRUE(fs::is_fifo(data_file()));
        }
        EXPECT_EQ(file_bytes(system_data), system_before);
    }
}

TEST_F(ConfigurationFile, a_text_that_is_not_utf8_is_refused_at_the_door_and_nothing_changes) {
    hardware.present = {{"fake_1", "S"}};
    store_text(document({{"fake_1", alias_entry("a") + alias_entry("b")}}));
    const unsigned int handle = open("a");
    const std::string data_before = file_bytes(data_file());

    // A Windows-1250 text followed by three byte sequences that UTF-8 does not allow. Each must be
    // refused the same way.
    for (const char* text : {"M\xEC\xF8" "en\xED: 1", "\xC3", "\xED\xA0\x80", "\xC0\xAF"}) {
        SCOPED_TRACE(text);
        // The alias text is refused with 33007 for both values of the last argument, and so is
        // library parameter 401 on handle 0.
        EXPECT_EQ(Zk_Set_Parameters(handle, 280, 5.0, text, 3, 1), 33007);
        EXPECT_EQ(Zk_Set_Parameters(handle, 280, 5.0, text, 3, 0), 33007);
        EXPECT_EQ(Zk_Set_Parameters(0, 401, 0.0, text, 2, 0), 33007);
    }
    int type = 0;
    std::string name;
    // Library parameter 401 still reads cs_CZ, so the refused text never replaced it.
    library_parameter(401, &type, &name);
    EXPECT_EQ(name, "cs_CZ");
    double number = -1;
    char text[ZK_TEXT_SIZE];
    // The alias still has the number 0 and type 1 it had in the file, and the data file below has
    // not changed.
    ASSERT_EQ(Zk_Get_Parameters(handle, 280, &number, text, &type), 0);
    EXPECT_EQ(number, 0.0);
    EXPECT_EQ(type, 1);
    EXPECT_EQ(file_bytes(data_file()), data_before);

    // The same words in UTF-8 are stored and come back as they went in.
    const std::string utf8 = "M\xC4\x9B\xC5\x99" "en\xC3\xAD: 1";
    // The same call with valid UTF-8 succeeds, and the stored model holds exactly the bytes passed
    // in.
    ASSERT_EQ(Zk_Set_Parameters(handle, 280, 5.0, utf8.c_str(), 3, 1), 0);
    EXPECT_EQ(stored_configuration()->devices[0]->aliases.at("a").at(280).alnum, utf8);
}

// An alias name and a text in Windows-1250, as an older file may hold them, must survive when
// another alias is saved.
TEST_F(ConfigurationFile, texts_an_older_file_holds_in_windows_1250_survive_a_save_byte_for_byte) {
    hardware.present = {{"fake_1", "S"}};
    const std::string other_name = "kan\xE1l #2";
    const std::string other_text = "M\xEC\xF8" "en\xED: 1";
    // Both texts are quoted in the document: " #" in the name would start a comment and ": " in
    // the text would start a mapping.
    store_text(document({{"fake_1", alias_entry("a") + alias_entry("\"" + other_name + "\"", "\"" + other_text + "\"")}}));
    // The listing hands out the raw Windows-1250 bytes of the name unchanged.
    EXPECT_EQ(listed_aliases(), (std::vector<std::string>{"a", other_name}));

    // Saving alias a rewrites the whole file. The checks that follow show the other alias comes
    // back unchanged in the model, in the plain copy and when opened by name.
    ASSERT_EQ(Zk_Set_Parameters(open("a"), 280, 1.0, nullptr, 1, 1), 0);

    const auto stored = stored_configuration();
    ASSERT_EQ(stored->devices.size(), 1u);
    const AliasMap& aliases = stored->devices[0]->aliases;
    EXPECT_EQ(aliases.at("a").at(280).num, 1.0);
    ASSERT_EQ(aliases.count(other_name), 1u);
    EXPECT_EQ(aliases.at(other_name).at(280).alnum, other_text);
    EXPECT_NE(file_bytes(plain_file()).find(other_text), std::string::npos);
    unsigned int handle = 0;
    EXPECT_EQ(Zk_Init_Driver(&handle, other_name.c_str()), 0);
}

TEST_F(ConfigurationFile, every_listed_alias_opens_by_its_listed_name_and_the_rest_stay_in_the_file) {
    hardware.present = {{"fake_1", "S"}, {"fake_2", "S"}};
    // A name of 99 characters is listed and one of 100 is not, which places the length bound
    // between the two.
    const std::string longest(99, 'n'), too_long(100, 'n');
    struct Case {
        std::string written; // as the document writes the name
        std::string name;
        bool listed;
    };
    // The first field is the name as the document writes it; escapes inside double quotes turn
    // into a tab, a zero byte or DEL. Each of those three names, and the 100-character one, is
    // left out of the listing.
    const std::vector<Case> first = {
        {"ok", "ok", true},
        {longest, longest, true},
        {too_long, too_long, false},
        {"\"tab\\there\"", "tab\there", false},
        {"\"zero\\0byte\"", std::string("zero\0byte", 9), false},
        {"\"del\\x7F\"", "del\x7F", false},
        {"shared", "shared", true},
    };
    // "shared" also appears in fake_1, which comes first, so its second use is left out.
    const std::vector<Case> second = {{"shared", "shared", false}, {"two", "two", true}};
    std::string first_aliases, second_aliases;
    for (const Case& c : first) first_aliases += alias_entry(c.written);
    for (const Case& c : second) second_aliases += alias_entry(c.written);
    store_text(document({{"fake_1", first_aliases}, {"fake_2", second_aliases}}));
    // The count starts from the current number of log lines, so lines logged earlier in the run do
    // not matter.
    const size_t logged_before = main_log_lines_with("is left out");

    const std::vector<std::string> listed = listed_aliases();

    // Four names are expected, in the order the listing gives them.
    EXPECT_EQ(listed, (std::vector<std::string>{longest, "ok", "shared", "two"}));
    // Five names are left out: the 100-character name, the tab, the zero byte and DEL from fake_1,
    // and "shared" from fake_2.
    EXPECT_EQ(main_log_lines_with("is left out"), logged_before + 5);
    // In the log the control character appears as the escape \x09, not as a raw tab.
    EXPECT_EQ(main_log_lines_with("alias 'tab\\x09here' of device fake_1 is left out: holds a control character"),
              1u);
    EXPECT_EQ(main_log_lines_with("alias 'shared' of device fake_2 is left out: used by an earlier device"), 1u);
    // Entry i is the device that owns listed[i]: the first three names belong to fake_1 and "two"
    // belongs to fake_2.
    const std::vector<std::string> owner = {"fake_1", "fake_1", "fake_1", "fake_2"};
    for (size_t i = 0; i < listed.size(); ++i) {
        SCOPED_TRACE(listed[i]);
        // The handle starts at 99 so an open that fills nothing would not pass as handle 0.
        unsigned int handle = 99;
        ASSERT_EQ(Zk_Init_Driver(&handle, listed[i].c_str()), 0);
        // The library entry for the new handle names the device that owns the alias.
        EXPECT_EQ(context().library.find_entry(handle).unique_identifier, owner[i]);
    }
    for (const Case& c : first) {
        if (c.listed) continue;
        unsigned int handle = 0;
        // Left-out names are looked up by their decoded name, and every one fails with 23006.
        EXPECT_EQ(Zk_Init_Driver(&handle, c.name.c_str()), 23006) << c.written;
    }

    // A save of another alias keeps the ones left out.
    ASSERT_EQ(Zk_Set_Parameters(open("ok"), 280, 1.0, nullptr, 1, 1), 0);
    // After the save, fake_1 still holds all seven names written for it, including the left-out
    // ones. fake_2 keeps both of its aliases.
    const auto stored = stored_configuration();
    ASSERT_EQ(stored->devices.size(), 2u);
    std::set<std::string> kept;
    for (const auto& [name, parameters] : stored->devices[0]->aliases) kept.insert(name);
    std::set<std::string> written;
    for (const Case& c : first) written.insert(c.name);
    EXPECT_EQ(kept, written);
    EXPECT_EQ(stored->devices[1]->aliases.size(), 2u);
}

// A value for parameter 350 from the file is taken only when it is a known language given as a
// number. Any other value is logged once and leaves 350 at 0. The file's values for 400 to 402 are
// ignored without a log line.
TEST_F(ConfigurationFile, library_parameters_of_the_file_are_checked_as_a_set_checks_them) {
    struct Case {
        const char* what;
        std::string library;
        double language;     // parameter 350 afterwards
        bool logged;
    };
    const Case cases[] = {
        {"a known language", "[{param: 350, num: 1, alnum: '', type: 1}]", 1.0, false},
        {"not a number", "[{param: 350, num: .nan, alnum: '', type: -1}]", 0.0, true},
        {"no such language", "[{param: 350, num: 7, alnum: '', type: 1}]", 0.0, true},
        {"beyond int", "[{param: 350, num: 1e300, alnum: '', type: 1}]", 0.0, true},
        {"type with a text", "[{param: 350, num: 1, alnum: x, type: 3}]", 0.0, true},
        {"languages from the file", "[{param: 400, num: 1e9, alnum: '', type: 1}, "
                                    "{param: 401, num: 0, alnum: xx_XX, type: 2}, {param: 402, num: 5, alnum: '', type: 7}]",
         0.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Parameter 350 is reset to 0 before each case, so a refused value is seen as 0
        // afterwards.
        ASSERT_EQ(Zk_Set_Parameters(0, 350, 0.0, nullptr, 1, 0), 0);
        store_text(document({}, c.library));
        const size_t logged_before = main_log_lines_with("of the configuration");
        unsigned int count = 0;
        // A bad library entry does not make the listing fail; it is only logged.
        ASSERT_EQ(Zk_Get_Number_Of_Devices(&count), 0);
        int type = 0;
        EXPECT_EQ(library_parameter(350, &type), c.language);
        EXPECT_EQ(type, 1);
        // Parameter 400 stays 2.0 even when the file gives 1e9, and 401 and 402 keep cs_CZ and
        // en_US when the file gives xx_XX or type 7.
        EXPECT_EQ(library_parameter(400, &type), 2.0);
        std::string name;
        library_parameter(401, &type, &name);
        EXPECT_EQ(name, "cs_CZ");
        EXPECT_EQ(type, 2);
        library_parameter(402, &type, &name);
        EXPECT_EQ(name, "en_US");
        EXPECT_EQ(type, 2);
        // Exactly one log line is written for each refused value of 350, and none for the others.
        EXPECT_EQ(main_log_lines_with("of the configuration"), logged_before + (c.logged ? 1 : 0));
    }
}

} // namespace
