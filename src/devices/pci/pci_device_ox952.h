#pragma once
// A card behind an OX952 bridge: a 1024-byte register window (BAR11) and the
// window of its OX16C950 UART (BAR05), which reaches the card's microcontroller.
#include "devices/pci/pci_device.h"

class PciDeviceOx952 : public PciDevice {
public:
    PciDeviceOx952();
    PciDeviceOx952(const PciDeviceOx952& other) = default;

    // UART register u (0 to 7) lies in the cell at 4u of the UART window.
    virtual zk_u32 read_uart_register(zk_u32 u) { return uart_registers().read8(uart_offset(u)); }
    virtual void write_uart_register(zk_u32 u, zk_u32 value) { uart_registers().write8(uart_offset(u), value); }

    // Start of the UART window; null while the card is not open.
    void* uart_window() const;

private:
    static zk_u32 uart_offset(zk_u32 u) { return register_cell_size * u; }
    const RegisterWindow& uart_registers() const { return window_registers(ZK_CARD_WINDOW_UART); }
};
