#pragma once
// An IOInterface in memory: it records what is written, hands out queued
// bytes, and can answer a written request with bytes of its own.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "devices/usb/io_interface.h"

class MemoryIo : public IOInterface {
public:
    void open(const UsbInterface&) override {}
    void close(const UsbInterface&) override {}
    size_t read(const UsbInterface& interface, uint8_t* buffer, size_t count) override;
    size_t write(const UsbInterface& interface, const uint8_t* buffer, size_t count) override;
    uint32_t bytes_available(const UsbInterface& interface) override;
    // Drops what is queued, as a purge after a silent wait would.
    void purge(const UsbInterface& interface) override;

    void queue(const std::vector<uint8_t>& bytes) { incoming.insert(incoming.end(), bytes.begin(), bytes.end()); }

    std::vector<uint8_t> written;
    std::deque<uint8_t> incoming;
    // Called with each write's bytes; may queue a reply.
    std::function<void(const std::vector<uint8_t>&)> on_write;
    size_t write_limit = SIZE_MAX; // bytes a write takes at most
    int reads = 0;
    int purges = 0;
};
