#pragma once
// Scripted fake hardware for a library's test providers.
#include <stdexcept>
#include <string>
#include <vector>

#include "core/devices_provider.h"
#include "support/fake_device.h"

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
