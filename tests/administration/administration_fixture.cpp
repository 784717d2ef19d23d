/*
 * Sets up each administration test: the outside libraries are loaded once per suite. Then, for
 * each test, the virtual hardware is raised, the ox9162 and D2XX libraries are checked as loaded,
 * and a Lyn36Library is built over the fixture's configuration, the buses and the test provider.
 * The helpers read that library back for comparisons: entries become DeviceView values holding
 * their alias names, stored documents are parsed into fresh Configuration objects from the
 * storage, and files are read as raw bytes. names_file lets an error message be matched against a
 * path even when the message shortens it.
 */
#include "administration_fixture.h"

#include <fstream>
#include <iterator>
#include <ostream>
#include <sstream>

#include "core/configuration_encoding.h"
#include "core/outside_libraries.h"
#include "devices/buses.h"
#include "support/virtual_card_test.h"

// Lets gtest print a view in failure messages, for example {MRV-4267AL pci1_7D3E014700010001 [
// first ]}.
std::ostream& operator<<(std::ostream& stream, const DeviceView& view) {
    stream << "{" << view.type << " " << view.unique_identifier << " [";
    for (const std::string& alias : view.aliases) stream << " " << alias;
    return stream << " ]}";
}

// Aliases come from the container's keys in its iteration order. The files tests expect that order
// to be by name.
DeviceView view_of(const ConfiguredDevice& device) {
    DeviceView view{device.device_type, device.unique_identifier, {}};
    for (const auto& alias : device.aliases) view.aliases.push_back(alias.first);
    return view;
}

void AdministrationTest::SetUpTestSuite() { load_shared_libraries(); }

void AdministrationTest::SetUp() {
    VirtualHardwareTest::SetUp();
    // An ASSERT failure in the base class returns only from the base's own SetUp. This check stops
    // here instead of going on with hardware that never came up.
    if (HasFatalFailure()) return;
    ASSERT_TRUE(ox9162_library().loaded()) << ox9162_library().failure();
    ASSERT_TRUE(ftd2xx_library().loaded()) << ftd2xx_library().failure();
    load_hardware();
    if (HasFatalFailure()) return;
    library_ = std::make_unique<Lyn36Library>(&configuration, make_buses(), std::vector<DevicesProvider*>{&test_hardware});
    // Messages in English, as the tests compare them.
    library_->set_parameter(0, language_parameter, 1.0, "", parameter_has_number, 0);
}

::testing::AssertionResult names_file(const std::string& message, const std::string& path) {
    if (message.find(path) != std::string::npos) return ::testing::AssertionSuccess();
    // A long reason leaves room for the end of the path only.
    const std::string elision = "\u2026";
    const size_t cut = message.rfind(elision);
    if (cut != std::string::npos) {
        const std::string tail = message.substr(cut + elision.size());
        if (!tail.empty() && path.ends_with(tail)) return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "'" << message << "' does not name " << path;
}

void AdministrationTest::TearDown() {
    library_.reset(); // its devices close while the virtual hardware is there
    VirtualHardwareTest::TearDown();
}

void AdministrationTest::load_hardware(bool as_file) {
    const std::string bridge = card_bridge(0x147);
    load_fixture("settings: {timeout_scale: 0.05, abort_on_violation: false}\n"
                 "cards:\n"
                 "  - {bridge: " + bridge + ", device_id: 0x147, bus: 1, slot: 1}\n"
                 "  - {bridge: " + bridge + ", device_id: 0x147, bus: 1, slot: 2}\n"
                 "modules:\n"
                 "  - {model: weno-8257, serial: S1}\n"
                 "  - {model: loopback, vid: 0x0403, pid: 0xC257, serial: U1}\n",
                 as_file);
}

std::vector<DeviceView> AdministrationTest::entries() const {
    std::vector<DeviceView> views;
    for (const auto& entry : library_->device_entries()) views.push_back(view_of(*entry));
    return views;
}

std::vector<int> AdministrationTest::entry_ids() const {
    std::vector<int> ids;
    for (const auto& entry : library_->device_entries()) ids.push_back(entry->id);
    return ids;
}

ConfiguredDevice& AdministrationTest::entry_of(const std::string& prefix) {
    for (const auto& entry : library_->device_entries())
        if (entry->unique_identifier.starts_with(prefix)) return *entry;
    // Returning the first entry still gives the caller a reference after the failure. With no
    // entries at all, at throws std::out_of_range.
    ADD_FAILURE() << "no entry " << prefix;
    return *library_->device_entries().at(0);
}

void AdministrationTest::write_document(int scope, const std::string& text) { storage.write(scope, text); }

std::unique_ptr<Configuration> AdministrationTest::stored(int scope) {
    auto document = std::make_unique<Configuration>(&storage);
    // A scope with no stored document is parsed as empty text.
    std::istringstream text(storage.read(scope).value_or(""));
    document->parse(text);
    return document;
}

std::string AdministrationTest::data_file(int scope) const {
    return (*configuration_directory(scope) / configuration_data_file).string();
}

std::string AdministrationTest::bytes_of(const std::string& path) {
    std::ifstream stream(path, std::ios::binary);
    if (!stream) return "<missing>";
    return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}
