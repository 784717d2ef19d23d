/*
 * Supplies FAKE devices to the device provider. The constructor registers a factory that makes a
 * bare FakeDevice carrying the extra bus descriptor. Each scan appends one identified, scripted
 * device per present entry and then throws scan_failure when it is non-zero.
 */
#include "support/fake_hardware.h"

namespace {

// The bus the administration program files a FAKE device under.
constexpr DescriptorRow fake_bus_info[] = {
    {9001, 0.0, "EXTRA", parameter_has_number | parameter_has_text},
    descriptor_end,
};

std::unique_ptr<GenericDevice> make_fake() {
    auto device = std::make_unique<FakeDevice>();
    device->register_info(fake_bus_info);
    return device;
}

} // namespace

FakeHardware::FakeHardware() { factories.push_back(make_fake); }

void FakeHardware::scan() {
    ++scans;
    for (const Present& device : present) {
        std::unique_ptr<FakeDevice> found =
            device.throwing ? std::make_unique<ThrowingFake>() : std::make_unique<FakeDevice>();
        // The readable identifier is the serial with "fake:" in front.
        found->set_identity(device.unique_identifier, "fake:" + device.serial, device.serial);
        found->script = script;
        found_devices.push_back(std::move(found));
    }
    // The devices listed above stay in found_devices even though the scan then throws.
    if (scan_failure) throw Error(scan_failure, "%s", "FAKE_Scan");
}
