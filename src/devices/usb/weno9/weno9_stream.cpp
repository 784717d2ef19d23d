/*
 * Converts a requested rate into the module's clock divider and back, sizes each run's reads and
 * decode ring, and judges from the host queue's fill whether blocks may have been lost;
 * Weno9Ring's decode and flush templates work on these sizes.
 */
#include "devices/usb/weno9/weno9_stream.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/clock_divider.h"
#include "devices/usb/host_queue.h"
#include "devices/usb/weno9/weno9_registers.h"

uint8_t weno9_divider_for(double frequency) {
    // The module divides its clock by the register's value + 1.
    return static_cast<uint8_t>(clock_divider(weno9_clock_hz, frequency, 1, weno9_slowest_divider + 1u) - 1);
}

double weno9_frequency_of(uint8_t divider) { return weno9_clock_hz / (divider + 1.0); }

Weno9ReadPlan weno9_read_plan(double frequency, size_t channels) {
    // Worked example: 100000 Hz on 3 channels gives 3000 samples and 5 blocks of 512, and the ring
    // is the smallest multiple of 3 above 2560 samples, 2562; rates too slow for one block still
    // read one.
    const double samples = std::trunc(frequency * weno9_read_seconds * double(channels));
    const size_t blocks = std::max<size_t>(1, samples > 0 ? static_cast<size_t>(samples) / weno9_block_samples : 0);
    const size_t ring = (weno9_block_samples * blocks + channels) / channels * channels;
    return {blocks, blocks * kx4_block_size, ring};
}

size_t weno9_next_read(size_t queued, size_t read_size) {
    const size_t whole = queued / kx4_block_size * kx4_block_size;
    // With two and a half blocks queued, two blocks are read, capped at read_size.
    return whole == 0 ? kx4_block_size : std::min(whole, read_size);
}

bool weno9_queue_was_full(size_t read, size_t queued) {
    return host_queue_was_full(read, queued, weno9_host_queue_bytes, kx4_block_size);
}

Weno9Ring::Weno9Ring(std::vector<size_t> positions, size_t length)
    : positions_(std::move(positions)), values_(length, 0) {}
