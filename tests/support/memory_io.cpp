/*
 * Stands in for a USB link. A read consumes bytes from the front of incoming. A write records up
 * to write_limit bytes and hands them to on_write, which can queue a reply for the next read to
 * get.
 */
#include "support/memory_io.h"

#include <algorithm>

size_t MemoryIo::read(const UsbInterface&, uint8_t* buffer, size_t count) {
    ++reads;
    // A short read when fewer bytes are queued; 0 when nothing is.
    const size_t n = std::min(count, incoming.size());
    std::copy_n(incoming.begin(), n, buffer);
    incoming.erase(incoming.begin(), incoming.begin() + static_cast<std::ptrdiff_t>(n));
    return n;
}

size_t MemoryIo::write(const UsbInterface&, const uint8_t* buffer, size_t count) {
    // With write_limit 0 nothing is recorded, but on_write is still called, with no bytes.
    const size_t n = std::min(count, write_limit);
    const std::vector<uint8_t> bytes(buffer, buffer + n);
    written.insert(written.end(), bytes.begin(), bytes.end());
    if (on_write) on_write(bytes);
    return n;
}

uint32_t MemoryIo::bytes_available(const UsbInterface&) { return static_cast<uint32_t>(incoming.size()); }

void MemoryIo::purge(const UsbInterface&) {
    ++purges;
    incoming.clear();
}
