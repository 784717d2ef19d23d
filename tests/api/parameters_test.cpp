// Device and library parameters, and what saving them writes.
#include <cfloat>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "api_fixture.h"
#include "core/configuration_storage.h"
#include "core/locales.h"

namespace {

// Reads the file in binary mode, so comparing the bytes before and after a call shows any rewrite
// at all; a file that cannot be opened gives an empty string.
std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class Parameters : public ApiTest {
protected:
    // Starts the number at -1 so a read that leaves it untouched cannot pass for a stored 0; a
    // failing code fails the test, but the number is still returned. The text and type are read
    // and dropped.
    double parameter(unsigned int handle, unsigned int id) {
        double number = -1;
        char text[ZK_TEXT_SIZE];
        int type = 0;
        EXPECT_EQ(Zk_Get_Parameters(handle, id, &number, text, &type), 0);
        return number;
    }
    // Takes the first device with that unique identifier. A missing alias throws std::out_of_range
    // through at(), and a missing device throws runtime_error, so a lookup fails the test rather
    // than yielding an empty map.
    const ParameterMap& stored_alias(const Configuration& document, const std::string& unique,
                                     const std::string& name) {
        for (const auto& device : document.devices)
            if (device->unique_identifier == unique) return device->aliases.at(name);
        throw std::runtime_error("no such device");
    }
};

// Library ids are read here through handle 123 and below through handle 0; the expectations
// require both to reach the same library values.
TEST_F(Parameters, library_defaults_and_language_switch) {
    EXPECT_EQ(parameter(123, 350), 0.0);
    EXPECT_EQ(parameter(123, 400), 2.0);
    char text[ZK_TEXT_SIZE];
    double number = 0;
    int type = 0;
    ASSERT_EQ(Zk_Get_Parameters(0, 401, &number, text, &type), 0);
    EXPECT_STREQ(text, "cs_CZ");
    EXPECT_EQ(type, 2);
    EXPECT_EQ(context().library.language(), "cs_CZ");

    // Setting 350 to 1 switches the library's language from cs_CZ to en_US.
    EXPECT_EQ(Zk_Set_Parameters(0, 350, 1.0, nullptr, 1, 0), 0);
    EXPECT_EQ(context().library.language(), "en_US");
    // Values out of range, negative, NaN or huge are each refused with 33012, and 350 keeps the 1
    // set above.
    for (double bad : {7.0, -1.0, std::nan(""), 1e300}) {
        EXPECT_EQ(Zk_Set_Parameters(0, 350, bad, nullptr, 1, 0), 33012) << bad;
        EXPECT_EQ(parameter(0, 350), 1.0);
    }
    // 401 is refused even with a text type, so the current language name cannot be written
    // directly.
    EXPECT_EQ(Zk_Set_Parameters(0, 401, 0.0, nullptr, 2, 0), 33010);
}

TEST_F(Parameters, every_reload_takes_the_stored_library_section_again) {
    {
        ConfigurationStorage storage;
        Configuration document(&storage);
        document.use_local_scope = true;
        document.library[350] = {350, 1.0, "", parameter_has_number};
        document.save(per_user_scope);
    }
    unsigned int count = 0;
    // Counting the devices makes the library reload its configuration.
    ASSERT_EQ(Zk_Get_Number_Of_Devices(&count), 0);
    EXPECT_EQ(parameter(0, 350), 1.0);
    EXPECT_EQ(context().library.language(), "cs_CZ");  // a reload does not apply the language
    // The last argument 0 sets the value without saving it, so the file still holds 1.
    ASSERT_EQ(Zk_Set_Parameters(0, 350, 0.0, nullptr, 1, 0), 0);
    // The file did not change; its value still comes back.
    ASSERT_EQ(Zk_Get_Number_Of_Devices(&count), 0);
    EXPECT_EQ(parameter(0, 350), 1.0);
}

TEST_F(Parameters, a_saved_device_parameter_changes_only_its_alias) {
    hardware.present = {{"fake_1", "S1"}};
    write_configuration({
        {"FAKE", "fake_1", "S1", {alias("a"), alias("a2")}},
        {"NOSUCH", "other", "S9", {alias("kept")}},
    });
    const unsigned int handle = open("a");
    EXPECT_EQ(Zk_Set_Parameters(0, 350, 1.0, nullptr, 1, 1), 0);  // library ids are never saved

    // Another writer adds a device after the library read the file.
    {
        auto document = stored_configuration();
        auto added = std::make_unique<ConfiguredDevice>();
        added->device_type = "FAKE";
        added->unique_identifier = "fake_9";
        added->aliases["late"][280] = {280, 0.0, "", 1};
        document->devices.push_back(std::move(added));
        document->save(per_user_scope);
    }
    // The library section's size is counted before the device save, so it can be compared
    // afterwards; it is kept as a string only for that comparison.
    const std::string library_before = [&] {
        auto document = stored_configuration();
        return std::to_string(document->library.size());
    }();

    // Sets 280 on alias a with saving on.
    EXPECT_EQ(Zk_Set_Parameters(handle, 280, 1.0, nullptr, 1, 1), 0);
    EXPECT_EQ(parameter(handle, 280), 1.0);

    auto document = stored_configuration();
    // All three devices survive in their order: the unknown NOSUCH device and the late fake_9 that
    // another writer added, so the save works on the file as it stands and not on the library's
    // older copy.
    ASSERT_EQ(document->devices.size(), 3u);
    EXPECT_EQ(document->devices[1]->device_type, "NOSUCH");
    EXPECT_EQ(document->devices[2]->unique_identifier, "fake_9");
    EXPECT_EQ(stored_alias(*document, "fake_1", "a").at(280).num, 1.0);
    // The other alias of the same device keeps its 0.
    EXPECT_EQ(stored_alias(*document, "fake_1", "a2").at(280).num, 0.0);
    EXPECT_EQ(std::to_string(document->library.size()), library_before);
    EXPECT_EQ(document->library.count(350), 0u);

    // A fresh open reads the stored value.
    remove_library_context();
    // A new context with only the fake hardware provider, so the next open reads the file again.
    install_library_context(std::make_unique<LibraryContext>(std::vector<DevicesProvider*>{&hardware}));
    EXPECT_EQ(parameter(open("a"), 280), 1.0);
}

TEST_F(Parameters, a_failed_save_keeps_file_and_device_value) {
    hardware.present = {{"fake_1", "S1"}};
    write_configuration({{"FAKE", "fake_1", "S1", {alias("a")}}});
    const unsigned int handle = open("a");
    const std::string data_file = user_directory() + "/" + configuration_data_file;
    const std::string before = file_bytes(data_file);
    const std::string plain = user_directory() + "/" + configuration_plain_file;
    // Putting a directory where the plain configuration file goes makes writing it fail.
    std::filesystem::remove(plain);
    std::filesystem::create_directory(plain);

    // The failed save answers 33903 and leaves both the device value and the data file as they
    // were.
    EXPECT_EQ(Zk_Set_Parameters(handle, 280, 1.0, nullptr, 1, 1), 33903);
    EXPECT_EQ(parameter(handle, 280), 0.0);
    EXPECT_EQ(file_bytes(data_file), before);
}

TEST_F(Parameters, saving_needs_the_alias_and_the_id_in_the_stored_map) {
    hardware.present = {{"fake_1", "S1"}};
    // Alias bare has an empty parameter map, so id 280 has no stored entry to save into.
    write_configuration({{"FAKE", "fake_1", "S1", {{"bare", {}}}}});
    const unsigned int handle = open("bare");
    // Saving is refused with 33009 and changes nothing; the same value without saving is accepted.
    EXPECT_EQ(Zk_Set_Parameters(handle, 280, 1.0, nullptr, 1, 1), 33009);
    EXPECT_EQ(parameter(handle, 280), 0.0);
    EXPECT_EQ(Zk_Set_Parameters(handle, 280, 1.0, nullptr, 1, 0), 0);
    EXPECT_EQ(parameter(handle, 280), 1.0);
}

TEST_F(Parameters, a_broken_data_file_fails_reads_with_its_path_and_keeps_the_entries) {
    hardware.present = {{"fake_1", "S1"}};
    write_configuration({{"FAKE", "fake_1", "S1", {alias("a")}}});
    unsigned int count = 0;
    // The first reload reads an intact file and fills the library's entries.
    ASSERT_EQ(Zk_Get_Number_Of_Devices(&count), 0);
    const std::string data_file = user_directory() + "/" + configuration_data_file;
    std::string bytes = file_bytes(data_file);
    // Flipping bits in the first byte breaks the data file for the next reload.
    bytes[0] ^= 0x55;
    std::ofstream(data_file, std::ios::binary) << bytes;

    EXPECT_EQ(Zk_Get_Number_Of_Devices(&count), 19903);
    char function[ZK_TEXT_SIZE], message[ZK_TEXT_SIZE];
    Zk_Get_ErrorMessage(19903, function, message);
    // "poškozená konfigurace: poškozený kontrolní součet: <file>" in Windows-1250.
    EXPECT_EQ(std::string(message),
              "po\x9Akozen\xE1 konfigurace: po\x9Akozen\xFD kontroln\xED sou\xE8" "et: " + data_file);
    unsigned int handle = 0;
    // Opening fails with 23903, yet the library still holds the one entry from the earlier good
    // read.
    EXPECT_EQ(Zk_Init_Driver(&handle, "a"), 23903);
    EXPECT_EQ(context().library.device_entries().size(), 1u);
}

} // namespace

// A number the device cannot take is refused before anything is stored: the
// device keeps its value and the stored file its bytes.
TEST_F(Parameters, numbers_out_of_range_are_error_11_and_change_nothing) {
    hardware.present = {{"fake_1", "S1"}};
    write_configuration({{"FAKE", "fake_1", "S1", {alias("a")}}});
    const unsigned int handle = open("a");
    // A valid saved value of 1 comes first, and the file's bytes are taken after it, so each
    // refused value is checked against both.
    ASSERT_EQ(Zk_Set_Parameters(handle, 280, 1.0, nullptr, 1, 1), 0);
    const std::string data_file = user_directory() + "/" + configuration_data_file;
    const std::string before = file_bytes(data_file);
    // Covers NaN, infinities, huge magnitudes, a fraction and a value above 32 bits, each with and
    // without saving.
    for (double bad : {std::nan(""), double(INFINITY), -double(INFINITY), -1e308, 0.5, 3e9, DBL_MAX}) {
        for (int save : {0, 1}) {
            SCOPED_TRACE(testing::Message() << bad << ", save " << save);
            EXPECT_EQ(Zk_Set_Parameters(handle, 280, bad, nullptr, 1, save), 33011);
            EXPECT_EQ(parameter(handle, 280), 1.0);
        }
    }
    EXPECT_EQ(file_bytes(data_file), before);
    // A switch takes any whole number: 0 off, others on.
    EXPECT_EQ(Zk_Set_Parameters(handle, 280, -1.0, nullptr, 1, 0), 0);
    EXPECT_EQ(parameter(handle, 280), -1.0);
}

// 400 to 402 describe the languages built in: nobody writes them.
TEST_F(Parameters, the_language_list_is_read_only) {
    // Each case writes with a different type, so the refusal does not depend on whether a number
    // or a text is given.
    struct Case {
        unsigned int id;
        double number;
        const char* text;
        int type;
    } cases[] = {{400, 7.0, nullptr, 1}, {401, 0.0, "de_DE", 2}, {402, 0.0, "xx", 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(Zk_Set_Parameters(0, c.id, c.number, c.text, c.type, 0), 33009);
    }
    // 400 still reads 2 and 401 and 402 still read the built-in names after the refused writes.
    EXPECT_EQ(parameter(0, 400), 2.0);
    char text[ZK_TEXT_SIZE];
    double number = 0;
    int type = 0;
    for (const auto& [id, name] : {std::pair{401u, "cs_CZ"}, std::pair{402u, "en_US"}}) {
        ASSERT_EQ(Zk_Get_Parameters(0, id, &number, text, &type), 0);
        EXPECT_STREQ(text, name);
        EXPECT_EQ(type, 2);
    }
    EXPECT_EQ(Zk_Set_Parameters(0, 350, 1.0, nullptr, 1, 0), 0) << "the language is still set";
}

// Only cards with an interval timer set one; the others keep nothing.
TEST_F(Parameters, a_device_without_an_interval_timer_answers_3) {
    hardware.present = {{"fake_1", "S1"}};
    write_configuration({{"FAKE", "fake_1", "S1", {alias("a")}}});
    const unsigned int handle = open("a");
    // The smallest positive double and an ordinary 100 are both refused with 6003, and neither the
    // frequency nor the period is written back.
    for (double requested : {5e-324, 100.0}) {
        double frequency = requested, period = 0;
        EXPECT_EQ(Zk_Config_IRQTimer(handle, &frequency, &period), 6003) << requested;
        EXPECT_EQ(frequency, requested);
        EXPECT_EQ(period, 0.0);
    }
}
