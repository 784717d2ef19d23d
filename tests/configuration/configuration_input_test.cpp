// A configuration document is outside input: bounded, without anchors, and
// every text written back byte for byte.
#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/configuration.h"
#include "core/configuration_encoding.h"
#include "core/configuration_storage.h"
#include "core/configuration_yaml.h"
#include "core/error.h"
#include "scratch_directory.h"

namespace {

namespace fs = std::filesystem;

const std::string head = "use_local_scope: true\nlibrary: []\ndevices:\n";

// Gives parameter numbers 0 to count-1, each followed by a comma. The flow list closes after the
// last comma.
std::string parameter_list(size_t count) {
    std::string list = "[";
    for (size_t i = 0; i < count; ++i) list += "{param: " + std::to_string(i) + ", num: 1, alnum: '', type: 1},";
    return list + "]";
}

// One device as a single-line flow mapping, so each device adds one line to the document.
std::string device(const std::string& identifier, const std::string& aliases) {
    return "  - {unique_identifier: " + identifier + ", readable_unique_identifier: r, device_type: T, "
           "serial_number: s, aliases: " + aliases + "}\n";
}

// Aliases are named a0, a1 and so on, and each gets its own list of the given length. No anchors
// are used, so nothing is shared between aliases.
std::string alias_list(size_t count, size_t parameters) {
    std::string list = "[";
    for (size_t i = 0; i < count; ++i)
        list += "{name: a" + std::to_string(i) + ", parameters: " + parameter_list(parameters) + "},";
    return list + "]";
}

// The identifiers u0, u1 and so on keep the devices distinct, and each device has no aliases.
std::string devices(size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) text += device("u" + std::to_string(i), "[]");
    return text;
}

// A model that a refused document must leave as it was.
std::unique_ptr<Configuration> model_with_a_device() {
    // No storage is attached, and use_local_scope keeps its default, which the tests expect to be
    // false. A refused parse must leave both the stale device and that flag as they were.
    auto configuration = std::make_unique<Configuration>(nullptr);
    auto stale = std::make_unique<ConfiguredDevice>();
    stale->unique_identifier = "stale";
    configuration->devices.push_back(std::move(stale));
    return configuration;
}

// The code and message of the Error that parsing text throws; 0 when it reads.
std::pair<int, std::string> parse_failure(Configuration& configuration, const std::string& text) {
    // Only Error is caught, so any other exception still fails the test.
    std::istringstream in(text);
    try {
        configuration.parse(in);
    } catch (const Error& e) {
        return {e.code(), e.what()};
    }
    return {0, ""};
}

struct RefusedCase {
    const char* what;
    std::string text;
    // The failure is expected to read "broken configuration: " followed by this reason, with code
    // 903.
    const char* reason; // "" when the document is within every bound
};

TEST(ConfigurationInput, anchors_and_aliases_are_refused_before_anything_is_read) {
    const RefusedCase cases[] = {
        {"anchored device list", head + "  - &d {unique_identifier: u, readable_unique_identifier: r, "
                                        "device_type: T, serial_number: s, aliases: []}\n  - *d\n",
         "anchors and aliases are not allowed (line 4)"},
        {"anchored parameters shared by aliases",
         head + device("u", "[{name: a, parameters: &p [{param: 1, num: 1, alnum: '', type: 1}]},\n"
                            "     {name: b, parameters: *p}]"),
         "anchors and aliases are not allowed (line 4)"},
        {"merge key", "use_local_scope: true\nlibrary: []\nbase: &b {param: 1, num: 1, alnum: '', type: 1}\n"
                      "devices: [{<<: *b}]\n",
         "anchors and aliases are not allowed (line 3)"},
        {"anchored scalar never used", "use_local_scope: &t true\nlibrary: []\ndevices: []\n",
         "anchors and aliases are not allowed (line 1)"},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.what);
        const auto configuration = model_with_a_device();
        // The text of every case sets use_local_scope to true, so a false value below shows
        // nothing was applied.
        EXPECT_EQ(parse_failure(*configuration, c.text), std::make_pair(903, std::string("broken configuration: ") + c.reason));
        ASSERT_EQ(configuration->devices.size(), 1u);
        EXPECT_EQ(configuration->devices[0]->unique_identifier, "stale");
        EXPECT_FALSE(configuration->use_local_scope);
    }
}

TEST(ConfigurationInput, a_document_past_a_bound_is_refused_whole_and_one_at_the_bound_reads) {
    // The messages show these bounds as 256 devices, 256 aliases per device, 1024 parameters per
    // alias or library, and 1048576 bytes.
    const size_t p = configuration_max_parameters, a = configuration_max_aliases, d = configuration_max_devices;
    // Pads a document with a comment to exactly size bytes.
    const auto sized = [](std::string text, size_t size) {
        // Adds "#", pads with 'x' to size-1 bytes and ends with a newline. For example, 100 bytes
        // of text and a size of 110 gives 101, then 109, then 110 bytes. The text plus "#" must be
        // shorter than size.
        text += "#";
        text.resize(size - 1, 'x');
        return text + "\n";
    };
    const std::string small = head + device("u", "[]");
    // The excess aliases go to the second device, so "device 2" shows that devices are counted
    // from 1.
    const RefusedCase cases[] = {
        {"devices at the bound", head + devices(d), ""},
        {"devices past it", head + devices(d + 1), "more than 256 devices"},
        {"aliases at the bound", head + device("u", alias_list(a, 0)), ""},
        {"aliases past it", head + device("u", "[]") + device("v", alias_list(a + 1, 0)),
         "more than 256 aliases in device 2"},
        {"parameters at the bound", head + device("u", alias_list(1, p)), ""},
        {"parameters past it", head + device("u", alias_list(1, p + 1)),
         "more than 1024 parameters in an alias of device 1"},
        {"library at the bound", "use_local_scope: true\nlibrary: " + parameter_list(p) + "\ndevices: []\n", ""},
        {"library past it", "use_local_scope: true\nlibrary: " + parameter_list(p + 1) + "\ndevices: []\n",
         "more than 1024 library parameters"},
        {"bytes at the bound", sized(small, configuration_max_bytes), ""},
        {"bytes past it", sized(small, configuration_max_bytes + 1), "larger than 1048576 bytes"},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.what);
        const auto configuration = model_with_a_device();
        const auto failure = parse_failure(*configuration, c.text);
        // A non-empty reason means the document must be refused and the model left untouched. An
        // empty reason means it must read and apply use_local_scope.
        if (*c.reason) {
            EXPECT_EQ(failure, std::make_pair(903, std::string("broken configuration: ") + c.reason));
            ASSERT_EQ(configuration->devices.size(), 1u);
            EXPECT_FALSE(configuration->use_local_scope);
        } else {
            EXPECT_EQ(failure.first, 0) << failure.second;
            EXPECT_TRUE(configuration->use_local_scope);
        }
    }
}

// Each field of every kind of text: as stored, bytes that are not UTF-8
// (Windows-1250 from older files), characters that force quoting, escapes.
TEST(ConfigurationInput, every_text_is_written_back_byte_for_byte) {
    // Sixteen texts. Some are not UTF-8, some contain a zero byte or control bytes, and some look
    // like YAML syntax or null, boolean or number values, so they need quoting.
    const std::vector<std::string> texts = {
        "M\xEC\xF8" "en\xED: 1",      // quoted for ": ", Windows-1250 letters
        "kan\xE1l #2",                // quoted for " #"
        "kan\xE1l",                   // plain
        "\"q\" \\ \x01\t\x7F\x85\xA0\xFF",
        std::string("zero\0byte\xC3", 10),
        "\xE2\x82",                   // a cut sequence
        "\xC3\xA1 \xE2\x80\xA8 \xEF\xBB\xBF ok: #",  // valid UTF-8 that needs quotes
        "- x", "~", "null", "true", "0x10", " lead", "trail ", "line\nbreak", "'",
    };
    Configuration original(nullptr);
    // The library text also starts as the Windows-1250 entry, so it is checked on the way back.
    original.library[401] = {401, 0.0, texts[0], parameter_has_text};
    // Each field takes the text a fixed number of places further on, so every text ends up in
    // every kind of field. For example, with 16 texts, i=14 gives texts[15], texts[0], texts[1]
    // and texts[2] for the readable identifier, type, serial number and parameter text.
    for (size_t i = 0; i < texts.size(); ++i) {
        auto record = std::make_unique<ConfiguredDevice>();
        record->unique_identifier = texts[i];
        record->readable_unique_identifier = texts[(i + 1) % texts.size()];
        record->device_type = texts[(i + 2) % texts.size()];
        record->serial_number = texts[(i + 3) % texts.size()];
        // The alias name is itself texts[i], and "plain" has texts[i] as its parameter text, so
        // each text is also used as a map key.
        record->aliases[texts[i]][7] = {7, 1.0, texts[(i + 4) % texts.size()], 3};
        record->aliases["plain"][8] = {8, 2.0, texts[i], 2};
        original.devices.push_back(std::move(record));
    }
    const std::string text = original.document_text();
    Configuration back(nullptr);
    std::istringstream in(text);
    back.parse(in);

    EXPECT_EQ(back.library.at(401).alnum, texts[0]);
    ASSERT_EQ(back.devices.size(), original.devices.size()) << text;
    for (size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(i);
        const ConfiguredDevice& was = *original.devices[i];
        const ConfiguredDevice& is = *back.devices[i];
        EXPECT_EQ(is.unique_identifier, was.unique_identifier);
        EXPECT_EQ(is.readable_unique_identifier, was.readable_unique_identifier);
        EXPECT_EQ(is.device_type, was.device_type);
        EXPECT_EQ(is.serial_number, was.serial_number);
        ASSERT_EQ(is.aliases.size(), was.aliases.size());
        for (const auto& [name, parameters] : was.aliases) {
            ASSERT_EQ(is.aliases.count(name), 1u);
            EXPECT_EQ(is.aliases.at(name), parameters);
        }
    }
    // Writing the parsed model again gives the same document, so the output is stable over a round
    // trip.
    EXPECT_EQ(back.document_text(), text);
}

// The serial number alone is configuration_max_bytes long, so the full document is over the bound.
// Both save and export must refuse before anything reaches the disk.
TEST(ConfigurationInput, a_document_too_large_to_be_read_again_is_never_written) {
    ScratchDirectory scratch;
    ScopedEnvironment environment;
    environment.set("ZOREK_LYN36_USER_DIR", scratch.path().string());
    ConfigurationStorage storage;
    Configuration configuration(&storage);
    auto record = std::make_unique<ConfiguredDevice>();
    record->serial_number = std::string(configuration_max_bytes, 's');
    configuration.devices.push_back(std::move(record));
    // Points into the scratch directory, so any file the export wrote would make the final
    // emptiness check fail.
    const fs::path exported = scratch.path() / "export.admincfg";
    for (const auto& write : std::vector<std::function<void()>>{
             [&] { configuration.save(per_user_scope); },
             [&] { configuration.export_to_file(exported.string()); }}) {
        try {
            write();
            ADD_FAILURE() << "written";
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), "broken configuration: larger than 1048576 bytes");
        }
    }
    // The scratch directory is still empty afterwards, so neither the data file nor the export was
    // written.
    EXPECT_TRUE(fs::is_empty(scratch.path()));
}

// The file is five bytes over the bound and holds only spaces. Loading the per-user scope names
// the file in its message; importing the same file does not name it.
TEST(ConfigurationInput, a_file_larger_than_any_document_is_refused_unread) {
    ScratchDirectory scratch;
    ScopedEnvironment environment;
    environment.set("ZOREK_LYN36_USER_DIR", scratch.path().string());
    const fs::path data = scratch.path() / configuration_data_file;
    write_bytes(data, std::string(configuration_max_bytes + 5, ' '));
    ConfigurationStorage storage;
    Configuration configuration(&storage);
    try {
        configuration.load(per_user_scope);
        ADD_FAILURE() << "loaded";
    } catch (const Error& e) {
        EXPECT_EQ(e.code(), 903);
        EXPECT_EQ(std::string(e.what()), "broken configuration: larger than 1048576 bytes: " + data.string());
    }
    try {
        configuration.import_from_file(data.string());
        ADD_FAILURE() << "imported";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), "broken configuration: larger than 1048576 bytes");
    }
}

} // namespace
