#pragma once
// An in-process library context over scripted fake hardware, with its
// configuration in a temporary directory.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "api/library_context.h"
#include "core/configuration.h"
#include "core/devices_provider.h"
#include "support/fake_hardware.h"
#include "support/temporary_directory.h"
#include "zorek_lyn36.h"

struct AliasSpec {
    std::string name;
    std::vector<Parameter> parameters;
};
struct DeviceEntry {
    std::string type;
    std::string unique_identifier;
    std::string serial;
    std::vector<AliasSpec> aliases;
};

// An alias with the base parameter 280 configured.
AliasSpec alias(const std::string& name, double parameter_280 = 0.0);

class ApiTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes the per-user document (use_local_scope set) with these devices.
    void write_configuration(const std::vector<DeviceEntry>& devices);
    // The per-user document as stored now.
    std::unique_ptr<Configuration> stored_configuration();
    std::string user_directory() const { return directory.path() + "/user"; }

    LibraryContext& context() { return *library_context(); }
    // Zk_Init_Driver, expecting success.
    unsigned int open(const std::string& alias_name);

    TemporaryDirectory directory;
    FakeHardware hardware;
};
