#pragma once
// The administration program's library over virtual hardware: two
// MRV-4267AL cards, a WENO-8257 module and a module no model knows, with the
// configuration scopes in the test's own directories and a test provider for
// hardware the virtual buses cannot show.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/configuration.h"
#include "core/configuration_storage.h"
#include "core/lyn36_library.h"
#include "support/fake_hardware.h"
#include "support/virtual_hardware_test.h"
#include "zorek_sim/control.h"

// What a test compares of an entry or a configured device.
struct DeviceView {
    std::string type;
    std::string unique_identifier;
    std::vector<std::string> aliases;
    bool operator==(const DeviceView&) const = default;
};
std::ostream& operator<<(std::ostream& stream, const DeviceView& view);
DeviceView view_of(const ConfiguredDevice& device);

// Whether an Error 903 message names path: whole, or its end after "…".
::testing::AssertionResult names_file(const std::string& message, const std::string& path);

class AdministrationTest : public VirtualHardwareTest {
protected:
    static void SetUpTestSuite();
    // The hardware above and a library on a configuration of the scopes.
    void SetUp() override;
    void TearDown() override;

public:
    // The hardware of the fixture (violations counted); as_file: also for
    // programs the test starts.
    void load_hardware(bool as_file = false);

    Lyn36Library& library() { return *library_; }
    ConfiguredDevice& entry(size_t i) { return *library_->device_entries().at(i); }
    std::vector<DeviceView> entries() const;
    std::vector<int> entry_ids() const;
    // The entry of a unique identifier that starts with prefix; a failure and the first one otherwise.
    ConfiguredDevice& entry_of(const std::string& prefix);

    // Writes a document text into the scope's files as the storage does.
    void write_document(int scope, const std::string& text);
    // The stored document of a scope, read as the library reads it.
    std::unique_ptr<Configuration> stored(int scope);
    std::string data_file(int scope) const;
    // A file's bytes, or "<missing>".
    static std::string bytes_of(const std::string& path);

    // The type names the virtual hardware shows.
    static constexpr const char* mrv = "MRV-4267AL";
    static constexpr const char* weno = "WENO-8257";

    ConfigurationStorage storage;
    Configuration configuration{&storage};
    FakeHardware test_hardware;

private:
    std::unique_ptr<Lyn36Library> library_;
};

// The enumerations of the three outside libraries so far.
struct Enumerations {
    uint64_t ox9162 = 0, ox952 = 0, d2xx = 0;
    bool operator==(const Enumerations&) const = default;
};

inline Enumerations enumerations() {
    Enumerations counts;
    zk_sim_call_count("OX9162_CardsInSystem", &counts.ox9162);
    zk_sim_call_count("OX952_CardsInSystem", &counts.ox952);
    zk_sim_call_count("FT_CreateDeviceInfoList", &counts.d2xx);
    return counts;
}
