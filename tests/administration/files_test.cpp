// Loading, saving, importing and exporting: a document is read whole or not
// at all, and what a save writes holds everything the stored document held.
#include <filesystem>
#include <functional>
#include <sstream>

#include <gmock/gmock.h>

#include "administration_fixture.h"
#include "core/configuration_encoding.h"

namespace {

// A stored per-user document: the user's choice, a library section, a known
// device and one of a type this version does not know.
const char* stored_document = R"(use_local_scope: true
library:
  - {param: 350, num: 1, alnum: "", type: 1}
  - {param: 351, num: 2.5, alnum: "kept", type: 3}
devices:
  - device_type: MRV-4267AL
    unique_identifier: pci1_7D3E014700010001
    readable_unique_identifier: "bus:1 slot:1"
    serial_number: ""
    aliases:
      - name: first
        parameters:
          - {param: 280, num: 4, alnum: "", type: 1}
  - device_type: MRX-9999
    unique_identifier: pci1_7D3E999900010009
    readable_unique_identifier: "bus:1 slot:9"
    serial_number: ""
    aliases:
      - name: from a newer version
        parameters: []
)";

// scratch gives a path in the fixture's temporary directory, for files handed to import and
// export.
class Files : public AdministrationTest {
public:
    std::string scratch(const std::string& name) const { return directory.path() + "/" + name; }
};

TEST_F(Files, loading_a_scope_reads_that_scope_only_and_drops_unknown_types_from_the_entries) {
    write_document(per_user_scope, stored_document);
    write_document(machine_wide_scope, "use_local_scope: false\nlibrary: []\ndevices: []\n");
    // The machine-wide document holds no devices, so loading it leaves no entries. The per-user
    // load then offers only the MRV-4267AL, while the configuration still holds both stored
    // devices and the stored choice.
    library().load_configuration(machine_wide_scope);
    EXPECT_TRUE(entries().empty());
    library().load_configuration(per_user_scope);
    EXPECT_EQ(entries(), (std::vector<DeviceView>{{mrv, "pci1_7D3E014700010001", {"first"}}}));
    EXPECT_TRUE(configuration.use_local_scope);
    EXPECT_EQ(configuration.devices.size(), 2u);
}

TEST_F(Files, saving_a_scope_keeps_its_choice_library_section_and_unknown_devices) {
    write_document(per_user_scope, stored_document);
    library().load_configuration(per_user_scope);
    // What the main window's user did since: the scope choice changed on disk.
    configuration.use_local_scope = false;
    configuration.library.clear();
    library().remove_all_devices();
    library().add_found_devices();
    const std::vector<DeviceView> found = entries();

    // The save writes the choice and the library section as they are stored, not as changed in
    // memory. use_local_scope stays true, and records 350 and 351 come back with their values.
    library().save_configuration(per_user_scope);
    const auto saved = stored(per_user_scope);
    EXPECT_TRUE(saved->use_local_scope);
    EXPECT_EQ(saved->library, stored(per_user_scope)->library);
    ASSERT_EQ(saved->library.count(351), 1u);
    EXPECT_EQ(saved->library.at(351).alnum, "kept");
    EXPECT_EQ(saved->library.at(350).num, 1.0);
    std::vector<DeviceView> devices;
    for (const auto& device : saved->devices) devices.push_back(view_of(*device));
    // The written devices are the entries found, in their order, with the unknown device appended
    // after them.
    std::vector<DeviceView> expected = found;
    expected.push_back({"MRX-9999", "pci1_7D3E999900010009", {"from a newer version"}});
    EXPECT_EQ(devices, expected);

    // Saved again: the unknown device stays once, last.
    library().save_configuration(per_user_scope);
    EXPECT_EQ(stored(per_user_scope)->devices.size(), expected.size());
}

TEST_F(Files, export_then_import_gives_the_same_entries_from_the_handle_base) {
    // Entry ids start at handle_base, so the four entries after the import are numbered 7 to 10.
    library().handle_base = 7;
    library().add_found_devices();
    // A renamed alias must come back through the file under its new name.
    library().rename_alias(entry(0), "WENO-8257_0", "renamed");
    const std::vector<DeviceView> before = entries();
    const std::string file = scratch("copy.admincfg");
    library().export_configuration(file);

    library().remove_all_devices();
    library().import_configuration(file);
    EXPECT_EQ(entries(), before);
    EXPECT_EQ(entry_ids(), (std::vector<int>{7, 8, 9, 10}));
    // The scope's files are not touched.
    EXPECT_EQ(bytes_of(data_file(per_user_scope)), "<missing>");
}

TEST_F(Files, export_files_and_stored_data_files_are_interchangeable) {
    write_document(per_user_scope, stored_document);
    // A scope's stored data file imports as an export would. An export copied to the machine-wide
    // data file then loads as that scope's document.
    library().import_configuration(data_file(per_user_scope));
    const std::vector<DeviceView> imported = entries();
    EXPECT_EQ(imported.size(), 1u);

    const std::string file = scratch("export.admincfg");
    library().export_configuration(file);
    std::filesystem::create_directories(*configuration_directory(machine_wide_scope));
    std::filesystem::copy_file(file, data_file(machine_wide_scope));
    library().remove_all_devices();
    library().load_configuration(machine_wide_scope);
    EXPECT_EQ(entries(), imported);
    // The unknown device travelled through the export as well.
    EXPECT_EQ(configuration.devices.size(), 2u);
}

// Contents of a bad file; empty: the case makes no file.
struct BadFile {
    const char* name;
    // The bytes come from a generator, called each time a case is used.
    std::function<std::string()> bytes;
    const char* reason; // part of the message
};

std::string encoded(const std::string& text) { return encode_configuration(text); }

const std::vector<BadFile>& bad_files() {
    // The cases are static, so they are built once for all operations. The first four must fail at
    // the checksum; the last three are encoded correctly and fail only when parsed.
    static const std::vector<BadFile> cases = {
        {"0 bytes", [] { return std::string(); }, "broken checksum"},
        {"1 byte", [] { return std::string("\x01", 1); }, "broken checksum"},
        {"3 bytes", [] { return std::string("abc"); }, "broken checksum"},
        {"a flipped byte",
         [] {
             std::string file = encoded(stored_document);
             // XOR with 0x20 flips one bit of the middle byte, so the length stays the same and
             // the damage must be caught by the checksum.
             file[file.size() / 2] ^= 0x20;
             return file;
         },
         "broken checksum"},
        {"malformed YAML", [] { return encoded("use_local_scope: [true\nlibrary: {\n"); }, "line 2, column 8: "},
        {"a missing key", [] { return encoded("use_local_scope: true\nlibrary: []\n"); }, "key not found"},
        {"a scalar document", [] { return encoded("just text\n"); }, "bad dereference"},
    };
    return cases;
}

// What this library cannot offer stays in the files: aliases it leaves out
// (a control character, too long, a name an earlier device uses) and library
// records it ignores (an unknown language, 400 and up).
TEST_F(Files, saves_and_exports_keep_what_the_library_leaves_out) {
    // A 120-character name is one of the aliases the library leaves out.
    const std::string long_name(120, 'n');
    write_document(per_user_scope, R"(use_local_scope: true
library:
  - {param: 350, num: 77, alnum: "", type: 1}
  - {param: 400, num: 3, alnum: "x", type: 3}
devices:
  - device_type: MRV-4267AL
    unique_identifier: pci1_7D3E014700010001
    readable_unique_identifier: "bus:1 slot:1"
    serial_number: ""
    aliases:
      - name: shared
        parameters: []
      - name: "tab\there"
        parameters: [{param: 280, num: 4, alnum: "", type: 1}]
      - name: )" + long_name + R"(
        parameters: []
  - device_type: MRV-4267AL
    unique_identifier: pci1_7D3E014700010002
    readable_unique_identifier: "bus:1 slot:2"
    serial_number: ""
    aliases:
      - name: shared
        parameters: [{param: 75, num: 9, alnum: "", type: 1}]
      - name: own
        parameters: []
)");
    library().load_configuration(per_user_scope);
    // The first device offers only "shared" and the second only "own": the tab and long names are
    // left out, and the second device's "shared" is already taken by the first.
    ASSERT_EQ(entries(), (std::vector<DeviceView>{{mrv, "pci1_7D3E014700010001", {"shared"}},
                                                  {mrv, "pci1_7D3E014700010002", {"own"}}}));
    ASSERT_TRUE(library().rename_alias(entry(1), "own", "mine")); // the user's edit reaches the files too

    // Checks a written document, for both the export and the save. It expects aliases in name
    // order, including the ones left out, with their parameters, and both library records 350 and
    // 400.
    const auto check = [&](const Configuration& written) {
        std::vector<DeviceView> devices;
        for (const auto& device : written.devices) devices.push_back(view_of(*device));
        EXPECT_EQ(devices, (std::vector<DeviceView>{{mrv, "pci1_7D3E014700010001", {long_name, "shared", "tab\there"}},
                                                    {mrv, "pci1_7D3E014700010002", {"mine", "shared"}}}));
        ASSERT_EQ(written.devices.size(), 2u);
        EXPECT_EQ(written.devices[0]->aliases.at("tab\there").at(280).num, 4.0);
        EXPECT_EQ(written.devices[1]->aliases.at("shared").at(75).num, 9.0);
        ASSERT_EQ(written.library.count(350), 1u);
        EXPECT_EQ(written.library.at(350).num, 77.0);
        ASSERT_EQ(written.library.count(400), 1u);
        EXPECT_EQ(written.library.at(400).alnum, "x");
    };
    const std::string file = scratch("copy.admincfg");
    library().export_configuration(file);
    {
        SCOPED_TRACE("export");
        Configuration exported(&storage);
        // An export is stored encoded, so it is decoded before parsing.
        std::istringstream text(decode_configuration(bytes_of(file)));
        exported.parse(text);
        check(exported);
    }
    EXPECT_EQ(configuration.library.count(400), 0u) << "the loaded section stays without them";
    library().save_configuration(per_user_scope);
    {
        SCOPED_TRACE("save");
        check(*stored(per_user_scope));
    }
    // Imported again, the entries offer what they did.
    library().import_configuration(file);
    // The rename to "mine" is kept, and the left-out aliases stay out of the entries again.
    EXPECT_EQ(entries(), (std::vector<DeviceView>{{mrv, "pci1_7D3E014700010001", {"shared"}},
                                                  {mrv, "pci1_7D3E014700010002", {"mine"}}}));
}

// Every read operation on a bad file: Error 903 naming the file, nothing in
// memory changed, no file changed.
TEST_F(Files, a_bad_file_changes_nothing) {
    struct Operation {
        const char* name;
        std::function<std::string(Files&)> file; // where the bad bytes go
        std::function<void(Lyn36Library&, const std::string&)> run;
    };
    // A save counts among the reading operations: on a bad stored data file it fails with the same
    // error and leaves the file as it is.
    const std::vector<Operation> operations = {
        {"load", [](Files& t) { return t.data_file(per_user_scope); },
         [](Lyn36Library& l, const std::string&) { l.load_configuration(per_user_scope); }},
        {"save", [](Files& t) { return t.data_file(per_user_scope); },
         [](Lyn36Library& l, const std::string&) { l.save_configuration(per_user_scope); }},
        {"import", [](Files& t) { return t.scratch("bad.admincfg"); },
         [](Lyn36Library& l, const std::string& path) { l.import_configuration(path); }},
    };
    for (const Operation& operation : operations) {
        for (const BadFile& bad : bad_files()) {
            SCOPED_TRACE(std::string(operation.name) + ", " + bad.name);
            // Each round removes the per-user directory and rebuilds the state from the
            // machine-wide document plus the found devices. This leaves something in memory that
            // the failure must not change, and no file from an earlier round.
            std::filesystem::remove_all(directory.path() + "/user");
            write_document(machine_wide_scope, stored_document);
            library().load_configuration(machine_wide_scope);
            library().add_found_devices();
            const std::vector<DeviceView> before = entries();
            const std::string library_before = configuration.document_text();

            const std::string path = operation.file(*this);
            std::filesystem::create_directories(std::filesystem::path(path).parent_path());
            directory.write(std::filesystem::relative(path, directory.path()).string(), bad.bytes());
            const std::string file_before = bytes_of(path);
            // The per-user plain file must not appear or change either, although the bad bytes are
            // in a different file.
            const std::string plain = (*configuration_directory(per_user_scope) / configuration_plain_file).string();
            const std::string plain_before = bytes_of(plain);
            try {
                operation.run(library(), path);
                // This is reached only if the operation returned normally, which counts as a
                // failure.
                ADD_FAILURE() << "no error";
            } catch (const Error& e) {
                EXPECT_EQ(e.code(), 903);
                EXPECT_TRUE(names_file(e.what(), path));
                EXPECT_THAT(e.what(), ::testing::HasSubstr(bad.reason));
            }
            // Entries, the configuration text and both files are compared with their state before
            // the call, so a partly applied read shows up here.
            EXPECT_EQ(entries(), before);
            EXPECT_EQ(configuration.document_text(), library_before);
            EXPECT_EQ(bytes_of(path), file_before);
            EXPECT_EQ(bytes_of(plain), plain_before);
        }
    }
}

// Each case gives an unusable path and the system's text for the reason. The message must carry
// that text after the reading or writing prefix.
TEST_F(Files, imports_and_exports_of_unusable_paths_name_path_and_reason) {
    write_document(per_user_scope, stored_document);
    library().load_configuration(per_user_scope);
    const std::vector<DeviceView> before = entries();
    const std::string document_before = configuration.document_text();
    std::filesystem::create_directories(scratch("a directory"));
    struct Case {
        const char* name;
        std::function<void(Lyn36Library&)> run;
        std::string path;
        const char* reason;
        std::string kind; // what failed: reading or writing, never "broken configuration"
    };
    const std::string unreadable = "cannot read the configuration: ";
    const std::string unwritable = "cannot write the configuration: ";
    const std::vector<Case> cases = {
        {"import of a missing file", [&](Lyn36Library& l) { l.import_configuration(scratch("missing")); },
         scratch("missing"), "No such file or directory", unreadable},
        {"import of a directory", [&](Lyn36Library& l) { l.import_configuration(scratch("a directory")); },
         scratch("a directory"), "Is a directory", unreadable},
        {"export into a missing directory",
         [&](Lyn36Library& l) { l.export_configuration(scratch("no/such/file.admincfg")); },
         scratch("no/such/file.admincfg"), "No such file or directory", unwritable},
        {"export onto a directory", [&](Lyn36Library& l) { l.export_configuration(scratch("a directory")); },
         scratch("a directory"), "Is a directory", unwritable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.run(library());
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_EQ(e.code(), 903);
            // For example, "cannot read the configuration: No such file or directory: " followed
            // by the path, which may be cut short.
            EXPECT_THAT(e.what(), ::testing::StartsWith(c.kind + c.reason + ": "));
            EXPECT_TRUE(names_file(e.what(), c.path));
        }
        EXPECT_EQ(entries(), before);
        EXPECT_EQ(configuration.document_text(), document_before);
    }
    // A failed export creates no directories on the way and writes nothing into a directory it was
    // aimed at.
    EXPECT_FALSE(std::filesystem::exists(scratch("no")));
    EXPECT_TRUE(std::filesystem::is_empty(scratch("a directory")));
}

} // namespace
