/*
 * Checks that destroying a ConfiguredDevice record whose owned device is still acquiring closes
 * that device exactly once while it is still acquiring, and that acquisition has stopped before
 * the device's own destructor runs. ObservedDevice writes into an Observations struct owned by the
 * test, which outlives the record, so the results can be read after record.reset().
 */
#include "core/configured_device.h"

#include <gtest/gtest.h>

#include <chrono>

#include "support/fake_device.h"

namespace {

struct Observations {
    int closes = 0;
    bool acquiring_at_close = false;
    // Starts true, so the EXPECT_FALSE at the end can only pass if the destructor really ran and
    // found the device idle.
    bool acquiring_at_destruction = true;
};

// Records what its owner does to it. The derived destructor runs before the
// base stops any thread, so it sees whether the owner closed the device first.
class ObservedDevice : public FakeDevice {
public:
    explicit ObservedDevice(Observations& seen) : seen_(seen) {}
    ~ObservedDevice() override {
        // A running body thread counts as acquiring even if the mode already reads idle.
        seen_.acquiring_at_destruction = body_running.load() || current_acquisition_mode() != acquisition_idle;
    }
    void close() override {
        ++seen_.closes;
        // Taken before FakeDevice::close, so it shows the state the owner left the device in, not
        // the state close produces.
        seen_.acquiring_at_close = current_acquisition_mode() != acquisition_idle;
        FakeDevice::close();
    }

private:
    Observations& seen_;
};

TEST(ConfiguredDevice, deleting_a_record_closes_its_acquiring_device_before_deleting_it) {
    Observations seen;
    auto record = std::make_unique<ConfiguredDevice>();
    auto device = std::make_unique<ObservedDevice>(seen);
    device->script.continuous = true;
    device->script.pace = std::chrono::microseconds(200);
    device->open();
    device->configure_channel(0, 0, 0, 1);
    double frequency = 1000.0;
    device->set_sampling_frequency(&frequency);
    device->start_acquisition(acquisition_timed);
    // Deletes the record only once samples are flowing, so the teardown happens mid-acquisition
    // rather than before the stream starts.
    ASSERT_TRUE(device->wait_for_generated(256, std::chrono::seconds(10)));
    record->instance = own_device(std::move(device));

    record.reset();

    EXPECT_EQ(seen.closes, 1);
    EXPECT_TRUE(seen.acquiring_at_close);
    EXPECT_FALSE(seen.acquiring_at_destruction);
}

} // namespace
