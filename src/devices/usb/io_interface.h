#pragma once
// The byte transport of the USB modules: what the packet protocols need of
// one interface. Every operation throws an Error when it fails.
#include <cstddef>
#include <cstdint>

#include "devices/usb/usb_interface.h"

class IOInterface {
public:
    IOInterface() = default;
    IOInterface(const IOInterface&) = delete;
    IOInterface& operator=(const IOInterface&) = delete;
    virtual ~IOInterface() = default;

    virtual void open(const UsbInterface& interface) = 0;
    virtual void close(const UsbInterface& interface) = 0;
    // Bytes read; fewer than count when the read time-out cut the transfer short.
    virtual size_t read(const UsbInterface& interface, uint8_t* buffer, size_t count) = 0;
    // One transfer of up to count bytes, for an interface that streams in
    // large reads; fewer when the read time-out ended it.
    virtual size_t read_stream(const UsbInterface& interface, uint8_t* buffer, size_t count) {
        return read(interface, buffer, count);
    }
    // Bytes written; fewer than count when the write time-out cut it short.
    virtual size_t write(const UsbInterface& interface, const uint8_t* buffer, size_t count) = 0;
    // Bytes waiting in the receive queue.
    virtual uint32_t bytes_available(const UsbInterface& interface) = 0;
    // Waits briefly for stale input and discards it.
    virtual void purge(const UsbInterface& interface) = 0;
};
