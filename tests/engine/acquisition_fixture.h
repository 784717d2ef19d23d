#pragma once
// A fake device ready for buffered acquisition, and what its samples must be.
#include <gtest/gtest.h>

#include <chrono>
#include <list>
#include <vector>

#include "core/generic_device.h"
#include "support/block_recorder.h"
#include "support/fake_device.h"

class AcquisitionTest : public testing::Test {
protected:
    static constexpr std::chrono::milliseconds patience{10000};

    void TearDown() override {
        if (device.current_acquisition_mode() != acquisition_idle) device.stop_acquisition();
    }

    void configure(int channels, double frequency = 1000.0) {
        for (int i = 0; i < channels; ++i) device.configure_channel(static_cast<zk_u32>(i), 0, static_cast<zk_u32>(i), channels);
        device.set_sampling_frequency(&frequency);
    }

    void start(int channels) {
        configure(channels);
        device.start_acquisition(acquisition_timed);
    }

    // Everything the buffer holds now.
    std::vector<zk_u32> read_all() {
        int n = device.buffered_count();
        std::vector<zk_u32> samples(static_cast<size_t>(n));
        device.read_buffer(samples.data(), &n);
        samples.resize(static_cast<size_t>(n));
        return samples;
    }

    // Samples first..last-1 of a run on channels channels.
    static std::vector<zk_u32> sequence(int64_t first, int64_t last, int channels) {
        std::vector<zk_u32> samples;
        for (int64_t k = first; k < last; ++k) samples.push_back(fake_sample(k, channels));
        return samples;
    }

    // Outlives the device, so a test that ends early never leaves a callback
    // writing into a recorder that is gone.
    BlockRecorder& new_recorder(int channels) { return recorders_.emplace_back(channels); }

private:
    std::list<BlockRecorder> recorders_;

protected:
    FakeDevice device;
};
