/*
 * Checks how a Configuration is written to and read from its YAML document text, how a
 * ConfiguredDevice is cloned, and how load, save, export and import behave through a
 * ConfigurationStorage. fill builds one sample configuration and describe flattens a configuration
 * into one text, so two configurations can be compared with a single EXPECT_EQ.
 * ConfigurationLoadTest points the per-user and machine-wide directories into a scratch directory
 * and moves the working directory there, so the stored files and the log file can be read back.
 * The tests expect load to log YAML failures and keep what it read, while parse, import and a
 * damaged data file hand their exceptions to the caller.
 */
#include "core/configuration.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <yaml-cpp/yaml.h>

#include <cstring>
#include <ios>
#include <sstream>

#include "core/configuration_encoding.h"
#include "core/configuration_storage.h"
#include "core/error.h"
#include "scratch_directory.h"

namespace {

namespace fs = std::filesystem;

// A device with no serial gets the fixed readable text "bus:3 slot:5"; with serial "KX4A0001" it
// gets "sn:KX4A0001". The device type is always "MRV-4267C".
std::unique_ptr<ConfiguredDevice> make_device(const std::string& identifier, const std::string& serial) {
    auto device = std::make_unique<ConfiguredDevice>();
    device->device_type = "MRV-4267C";
    device->unique_identifier = identifier;
    device->readable_unique_identifier = serial.empty() ? "bus:3 slot:5" : "sn:" + serial;
    device->serial_number = serial;
    return device;
}

// A configuration with texts that need quoting, numbers that need 15 digits
// and an alias without parameters.
void fill(Configuration& configuration) {
    configuration.use_local_scope = true;
    configuration.library[350] = {350, 1.0, "", parameter_has_number};
    configuration.library[401] = {401, 0.0, "cs_CZ", parameter_has_text};
    auto card = make_device("pci1_10B5905000030005", "");
    card->aliases["card: main"][0] = {0, 1.0, "", parameter_has_number};
    // 0.1 + 0.2 is not exactly 0.3, so the text must hold enough digits to read the same double
    // back.
    card->aliases["card: main"][70] = {70, 0.1 + 0.2, "100000 Hz", 3};
    // Quotes and " #" must be quoted in YAML, or the text would be cut off as a comment.
    card->aliases["card: main"][71] = {71, -12345678.901234, "\"quoted\" #no comment", 3};
    card->aliases["Ädam"][280] = {280, 0.0, "", 0};
    // operator[] creates the alias with an empty parameter map.
    card->aliases["empty"];
    configuration.devices.push_back(std::move(card));
    configuration.devices.push_back(make_device("usb1_04036001KX4A0001", "KX4A0001"));
}

// Formats each record as id=param,num,'alnum',type; for example, record 350 with num 1 gives
// "350=350,1,'',1;". At precision 15, 0.1 + 0.2 prints as 0.3, so the emitted text is compared as
// well.
std::string describe(const ParameterMap& map) {
    std::ostringstream out;
    out.precision(15);
    for (const auto& [id, p] : map) out << id << "=" << p.param << "," << p.num << ",'" << p.alnum << "'," << p.type << ";";
    return out.str();
}

// Everything the document holds, as one comparable text.
std::string describe(const Configuration& configuration) {
    std::ostringstream out;
    // The bool prints as 1 or 0.
    out << "scope " << configuration.use_local_scope << " library " << describe(configuration.library) << "\n";
    for (const auto& d : configuration.devices) {
        out << d->unique_identifier << "|" << d->readable_unique_identifier << "|" << d->device_type << "|"
            << d->serial_number << "\n";
        for (const auto& [name, map] : d->aliases) out << "  " << name << ": " << describe(map) << "\n";
    }
    return out.str();
}

// Builds the configuration without storage; any exception from parse reaches the caller.
std::unique_ptr<Configuration> parsed(const std::string& text) {
    auto configuration = std::make_unique<Configuration>(nullptr);
    std::istringstream in(text);
    configuration->parse(in);
    return configuration;
}

// Comparing the descriptions checks the values, and comparing the re-emitted text with the first
// text checks the exact numbers and quoting.
TEST(ConfigurationDocument, emitting_then_parsing_gives_the_same_configuration) {
    Configuration original(nullptr);
    fill(original);
    const std::string text = original.document_text();
    EXPECT_EQ(describe(*parsed(text)), describe(original)) << text;
    EXPECT_EQ(text, parsed(text)->document_text());
}

// The expected text shows the key order, that an empty string is written as "", that 2.0 is
// written as 2, and that an alias without parameters gets an empty flow list.
TEST(ConfigurationDocument, is_written_in_block_style_with_the_keys_in_order) {
    Configuration configuration(nullptr);
    configuration.use_local_scope = false;
    configuration.library[350] = {350, 2.0, "", parameter_has_number};
    auto device = make_device("usb1_1", "");
    device->aliases["a"];
    configuration.devices.push_back(std::move(device));
    EXPECT_EQ(configuration.document_text(),
              "use_local_scope: false\n"
              "library:\n"
              "  - param: 350\n"
              "    num: 2\n"
              "    alnum: \"\"\n"
              "    type: 1\n"
              "devices:\n"
              "  - unique_identifier: usb1_1\n"
              "    readable_unique_identifier: bus:3 slot:5\n"
              "    device_type: MRV-4267C\n"
              "    serial_number: \"\"\n"
              "    aliases:\n"
              "      - name: a\n"
              "        parameters: []\n");
}

// An empty alias map is written as an empty list and read back as an empty map.
TEST(ConfigurationDocument, a_device_without_aliases_is_written_as_an_empty_list_and_read_back_without) {
    Configuration configuration(nullptr);
    configuration.devices.push_back(make_device("usb1_1", "S1"));
    const std::string text = configuration.document_text();
    EXPECT_NE(text.find("aliases: []"), std::string::npos) << text;
    const auto back = parsed(text);
    ASSERT_EQ(back->devices.size(), 1u);
    EXPECT_TRUE(back->devices[0]->aliases.empty());
}

// Both entries named x fill one map: param 2 takes the later num 20, while 1 and 3 are kept,
// giving three records.
TEST(ConfigurationDocument, a_repeated_alias_merges_its_parameters_with_later_ids_winning) {
    const auto configuration = parsed(
        "use_local_scope: true\nlibrary: []\ndevices:\n"
        "  - {unique_identifier: u, readable_unique_identifier: r, device_type: t, serial_number: s, aliases: [\n"
        "      {name: x, parameters: [{param: 1, num: 1, alnum: '', type: 1}, {param: 2, num: 2, alnum: '', type: 1}]},\n"
        "      {name: x, parameters: [{param: 2, num: 20, alnum: '', type: 1}, {param: 3, num: 3, alnum: '', type: 1}]}]}\n");
    ASSERT_EQ(configuration->devices.size(), 1u);
    const AliasMap& aliases = configuration->devices[0]->aliases;
    ASSERT_EQ(aliases.size(), 1u);
    EXPECT_EQ(describe(aliases.at("x")), "1=1,1,'',1;2=2,20,'',1;3=3,3,'',1;");
}

// The texts are empty, a plain scalar, a sequence, a non-boolean scope, a document without
// library, and an unclosed list; each must throw YAML::Exception.
TEST(ConfigurationDocument, parse_hands_malformed_documents_to_the_caller) {
    for (const char* text : {"", "text\n", "- 1\n", "use_local_scope: maybe\nlibrary: []\ndevices: []\n",
                             "use_local_scope: true\ndevices: []\n", "use_local_scope: true\nlibrary: [\n"}) {
        SCOPED_TRACE(text);
        Configuration configuration(nullptr);
        std::istringstream in(text);
        EXPECT_THROW(configuration.parse(in), YAML::Exception);
    }
}

// The clone keeps id, identity and aliases, but current_alias is empty and instance is null.
TEST(ConfiguredDevice, a_clone_has_the_identity_and_aliases_but_no_attachment) {
    ConfiguredDevice device;
    device.id = 7;
    device.current_alias = "a";
    device.device_type = "T";
    device.unique_identifier = "u";
    device.readable_unique_identifier = "r";
    device.serial_number = "s";
    device.aliases["a"][1] = {1, 1.0, "", 1};
    const auto clone = device.clone();
    EXPECT_EQ(clone->id, 7);
    EXPECT_EQ(clone->current_alias, "");
    EXPECT_EQ(clone->instance, nullptr);
    EXPECT_EQ(clone->device_type + clone->unique_identifier + clone->readable_unique_identifier + clone->serial_number,
              "Turs");
    EXPECT_EQ(describe(clone->aliases.at("a")), describe(device.aliases.at("a")));
}

// load, in a working directory of its own so that the log can be read.
class ConfigurationLoadTest : public ::testing::Test {
protected:
    // Both scope directories and the working directory point into the scratch directory, so the
    // files and the log stay there; the destructor moves back.
    ConfigurationLoadTest() {
        environment.set("ZOREK_LYN36_USER_DIR", (scratch.path() / "user").string());
        environment.set("ZOREK_LYN36_SYSTEM_DIR", (scratch.path() / "system").string());
        fs::current_path(scratch.path());
    }
    ~ConfigurationLoadTest() override { fs::current_path(previous_directory); }

    // Writes the encoded text where load looks for the data file of the given scope.
    void store(int scope, const std::string& text) {
        const fs::path directory = scratch.path() / (scope == per_user_scope ? "user" : "system");
        fs::create_directories(directory);
        write_bytes(directory / configuration_data_file, encode_configuration(text));
    }
    // Reads the whole log file from the scratch directory each time, so the count includes lines
    // from earlier calls.
    std::vector<std::string> log_lines_with(const char* what) {
        std::vector<std::string> lines;
        std::istringstream log(file_bytes(scratch.path() / "ZOREK_LYN36.log"));
        for (std::string line; std::getline(log, line);)
            if (line.find(what) != std::string::npos) lines.push_back(line);
        return lines;
    }

    // Declared first, so it records the directory before the constructor changes it.
    fs::path previous_directory = fs::current_path();
    ScratchDirectory scratch;
    ScopedEnvironment environment;
    ConfigurationStorage storage;
};

const std::string device_a =
    "  - unique_identifier: A\n    readable_unique_identifier: ra\n    device_type: T\n    serial_number: \"\"\n"
    "    aliases: []\n";
// This device lacks the serial_number key.
const std::string device_without_serial =
    "  - unique_identifier: B\n    readable_unique_identifier: rb\n    device_type: T\n    aliases: []\n";

// Each case loads over a configuration that has local scope on and a stale device, and expects one
// new log line plus whatever was read before the failure. For example, "device without
// serial_number" keeps the scope, record 350 and device A, but drops B. Broken YAML keeps nothing,
// so the scope is false and the stale device is gone.
TEST_F(ConfigurationLoadTest, malformed_documents_are_logged_once_and_keep_what_was_read) {
    struct Case {
        const char* name;
        std::string text;
        bool use_local_scope;
        const char* library_350; // description of record 350, "" when absent
        std::vector<std::string> devices;
    };
    const std::string head = "use_local_scope: true\nlibrary:\n  - {param: 350, num: 1, alnum: \"\", type: 1}\n";
    const Case cases[] = {
        {"no devices", head, true, "350=350,1,'',1;", {}},
        {"device without serial_number", head + "devices:\n" + device_a + device_without_serial, true,
         "350=350,1,'',1;", {"A"}},
        {"alias without parameters", head + "devices:\n" + device_a +
             "  - {unique_identifier: C, readable_unique_identifier: rc, device_type: T, serial_number: s,\n"
             "     aliases: [{name: x, parameters: [{param: 1, num: 1, alnum: '', type: 1}]}, {name: y}]}\n",
         true, "350=350,1,'',1;", {"A"}},
        {"scalar document", "just text\n", false, "", {}},
        {"sequence document", "- 1\n- 2\n", false, "", {}},
        {"empty stream", "", false, "", {}},
        {"use_local_scope: maybe", "use_local_scope: maybe\nlibrary: []\ndevices: []\n", false, "", {}},
        {"broken YAML is refused whole", head + "devices: [\n", false, "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store(per_user_scope, c.text);
        Configuration configuration(&storage);
        configuration.use_local_scope = true;
        configuration.devices.push_back(make_device("stale", ""));
        // The log accumulates across cases, so the new line is counted against the earlier total.
        const size_t logged_before = log_lines_with("storage load YAML::Exception: ").size();

        configuration.load(per_user_scope);

        EXPECT_EQ(log_lines_with("storage load YAML::Exception: ").size(), logged_before + 1);
        EXPECT_EQ(configuration.use_local_scope, c.use_local_scope);
        EXPECT_EQ(describe(configuration.library), c.library_350);
        std::vector<std::string> devices;
        for (const auto& d : configuration.devices) devices.push_back(d->unique_identifier);
        EXPECT_EQ(devices, c.devices);
    }
}

// A missing document clears the scope and the devices, and nothing is logged. Loading a document
// replaces only the library ids it names: 350 gets num 1, while 400 stays. Each scope reads its
// own file, so the two loads give different scopes.
TEST_F(ConfigurationLoadTest, each_scope_loads_its_own_document_and_a_missing_one_is_empty) {
    Configuration configuration(&storage);
    configuration.library[350] = {350, 0.0, "", 1};
    configuration.library[400] = {400, 2.0, "", 1};
    configuration.use_local_scope = true;
    configuration.devices.push_back(make_device("stale", ""));
    configuration.load(machine_wide_scope);
    EXPECT_FALSE(configuration.use_local_scope);
    EXPECT_TRUE(configuration.devices.empty());

    store(per_user_scope, "use_local_scope: false\nlibrary:\n  - {param: 350, num: 1, alnum: '', type: 1}\n"
                          "devices:\n" + device_a);
    store(machine_wide_scope, "use_local_scope: true\nlibrary: []\ndevices: []\n");
    configuration.load(per_user_scope);
    EXPECT_FALSE(configuration.use_local_scope);
    ASSERT_EQ(configuration.devices.size(), 1u);
    EXPECT_EQ(describe(configuration.library), "350=350,1,'',1;400=400,2,'',1;") << "ids not in the document stay";
    configuration.load(machine_wide_scope);
    EXPECT_TRUE(configuration.use_local_scope);
    EXPECT_TRUE(configuration.devices.empty());
    EXPECT_TRUE(log_lines_with("YAML::Exception").empty());
}

// Three bytes that do not decode must throw Error. An encoded empty text does decode, but its
// empty YAML is logged once and not thrown.
TEST_F(ConfigurationLoadTest, a_damaged_data_file_reaches_the_caller_and_the_crc_of_nothing_is_a_yaml_failure) {
    Configuration configuration(&storage);
    fs::create_directories(scratch.path() / "user");
    write_bytes(scratch.path() / "user" / configuration_data_file, "abc");
    EXPECT_THROW(configuration.load(per_user_scope), Error);

    write_bytes(scratch.path() / "user" / configuration_data_file, encode_configuration(""));
    configuration.load(per_user_scope);
    EXPECT_TRUE(configuration.devices.empty());
    EXPECT_EQ(log_lines_with("storage load YAML::Exception: ").size(), 1u);
}

// Saving also writes the plain file, which must equal document_text.
TEST_F(ConfigurationLoadTest, save_then_load_gives_the_configuration_back) {
    Configuration original(&storage);
    fill(original);
    original.save(machine_wide_scope);
    Configuration loaded(&storage);
    loaded.load(machine_wide_scope);
    EXPECT_EQ(describe(loaded), describe(original));
    EXPECT_EQ(file_bytes(scratch.path() / "system" / configuration_plain_file), original.document_text());
}

// Export writes the encoded document text, and import replaces the stale device. A missing file or
// directory throws std::ios_base::failure. Flipping one bit of byte 3 makes the decode throw Error
// 903 "broken checksum". Bad YAML throws and is not logged.
TEST_F(ConfigurationLoadTest, export_and_import_round_trip_and_failures_reach_the_caller) {
    Configuration original(&storage);
    fill(original);
    const std::string file = (scratch.path() / "backup.admincfg").string();
    original.export_to_file(file);
    EXPECT_EQ(decode_configuration(file_bytes(file)), original.document_text());

    Configuration imported(&storage);
    imported.devices.push_back(make_device("stale", ""));
    imported.import_from_file(file);
    EXPECT_EQ(describe(imported), describe(original));

    EXPECT_THROW(imported.import_from_file((scratch.path() / "missing.admincfg").string()), std::ios_base::failure);
    EXPECT_THROW(original.export_to_file((scratch.path() / "no" / "such" / "dir.admincfg").string()),
                 std::ios_base::failure);

    std::string damaged = file_bytes(file);
    damaged[3] ^= 0x10;
    write_bytes(file, damaged);
    try {
        imported.import_from_file(file);
        ADD_FAILURE() << "imported";
    } catch (const Error& e) {
        EXPECT_EQ(e.code(), 903);
        EXPECT_STREQ(e.what(), "broken checksum");
    }

    write_bytes(file, encode_configuration("use_local_scope: [\n"));
    EXPECT_THROW(imported.import_from_file(file), YAML::Exception);
    EXPECT_TRUE(log_lines_with("YAML::Exception").empty()) << "imports are not logged";
}

} // namespace
