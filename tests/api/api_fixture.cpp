/*
 * Builds the shared test fixture. SetUp points the library's user and system directories at
 * subdirectories of a temporary directory through environment variables, then installs a library
 * context over the fake hardware, and TearDown removes that context again. A test writes the
 * per-user configuration with write_configuration, reads what is stored with stored_configuration,
 * and opens aliases with open.
 */
#include "api_fixture.h"

#include <cstdlib>

#include "core/configuration_storage.h"

AliasSpec alias(const std::string& name, double parameter_280) {
    return {name, {{280, parameter_280, "", parameter_has_number}}};
}

void ApiTest::SetUp() {
    setenv("ZOREK_LYN36_USER_DIR", user_directory().c_str(), 1);
    setenv("ZOREK_LYN36_SYSTEM_DIR", (directory.path() + "/system").c_str(), 1);
    install_library_context(std::make_unique<LibraryContext>(std::vector<DevicesProvider*>{&hardware}));
}

void ApiTest::TearDown() { remove_library_context(); }

void ApiTest::write_configuration(const std::vector<DeviceEntry>& devices) {
    ConfigurationStorage storage;
    Configuration document(&storage);
    document.use_local_scope = true;
    for (const DeviceEntry& device_spec : devices) {
        auto device = std::make_unique<ConfiguredDevice>();
        device->device_type = device_spec.type;
        device->unique_identifier = device_spec.unique_identifier;
        device->readable_unique_identifier = "fake:" + device_spec.serial;
        device->serial_number = device_spec.serial;
        for (const AliasSpec& a : device_spec.aliases) {
            // operator[] creates the alias's map on first use, so a repeated alias name merges
            // into one map and a later parameter of the same number replaces the earlier one.
            ParameterMap& map = device->aliases[a.name];
            for (const Parameter& p : a.parameters) map[p.param] = p;
        }
        document.devices.push_back(std::move(device));
    }
    document.save(per_user_scope);
}

std::unique_ptr<Configuration> ApiTest::stored_configuration() {
    // Static, so the storage outlives every document returned here, each of which is built over
    // its address.
    static ConfigurationStorage storage;
    auto document = std::make_unique<Configuration>(&storage);
    document->load(per_user_scope);
    return document;
}

unsigned int ApiTest::open(const std::string& alias_name) {
    unsigned int handle = 0xFFFFFFFF;
    EXPECT_EQ(Zk_Init_Driver(&handle, alias_name.c_str()), 0) << alias_name;
    return handle;
}
