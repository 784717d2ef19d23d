#pragma once
// The base of the MRK counter cards: an OX952 card with a microcontroller
// that the library reaches two ways. Identification registers in the
// register window are checked at every open; over the OX16C950 UART in the
// second window the card sends its information text on request.
#include <chrono>
#include <string>

#include "devices/pci/pci_device_ox952.h"

class PciDeviceOx952WithMcu : public PciDeviceOx952 {
public:
    PciDeviceOx952WithMcu(const PciDeviceOx952WithMcu& other) = default;

    // Opens the card, checks its firmware, then brings its counters to rest;
    // any failing step closes the device and releases the card again.
    void open() override;
    // Six lines of 16 characters, each followed by "\n", from the
    // microcontroller (Error 156 when it does not answer in time, or with a
    // damaged reply). Control characters show as '?'.
    std::string info_text() override;

    // Error 905 unless registers 1016 and 1020 hold the family's firmware.
    virtual void check_firmware() = 0;
    // The counter logic at rest after an open.
    virtual void initialize_card() = 0;

    // The UART reset and set up for the microcontroller's link.
    void setup_uart();
    // Sends each byte once the transmitter takes it (Error 156 after 5 ms).
    void uart_send(const char* bytes, int length);
    // Returns once a byte waits (Error 156 after limit).
    void uart_wait_rx(std::chrono::microseconds limit);

protected:
    PciDeviceOx952WithMcu() = default;
    // Error 905 unless the firmware registers read type and version.
    void expect_firmware(zk_u32 type, zk_u32 version) const;
};
