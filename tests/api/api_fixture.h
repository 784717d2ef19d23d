#pragma once
// An in-process library context over scripted fake hardware, with its
// configuration in a temporary directory.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "api/library_context.h"
#include "core/configuration.h"
#include "core/devices_provider.h"
#include "support/fake_device.h"
#include "support/temporary_directory.h"
#include "zorek_lyn36.h"

// A fake whose port read throws something that is not an Error.
class ThrowingFake : public FakeDevice {
public:
    std::unique_ptr<GenericDevice> clone() const override { return std::make_unique<ThrowingFake>(*this); }
    void get_di(zk_u32, zk_u32, zk_u32*) override { throw std::runtime_error("port exploded"); }
};

// Hardware that a scan finds: one FAKE device per present identifier.
class FakeHardware : public DevicesProvider {
public:
    FakeHardware();
    void scan() override;

    struct Present {
        std::string unique_identifier;
        std::string serial;
        bool throwing = false;
    };
    std::vector<Present> present;
    int scan_failure = 0; // non-zero: scan throws this code after listing what is present
    FakeScript script;    // given to every device found
    int scans = 0;
};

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
