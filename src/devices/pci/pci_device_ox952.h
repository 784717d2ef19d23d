#pragma once
// A card behind an OX952 bridge: a 1024-byte register window (BAR11) and the
// window of its OX16C950 UART (BAR05), which reaches the card's microcontroller.
#include "devices/pci/pci_device.h"

class PciDeviceOx952 : public PciDevice {
public:
    PciDeviceOx952();
    PciDeviceOx952(const PciDeviceOx952& other) = default;

    // open_card, then the GenericDevice open. Family opens run it first,
    // through open_with.
    void open() override { open_through_bridge(); }

    // Opens the card and reaches both windows (no GenericDevice step).
    virtual void open_card() { open_card_windows(); }
    // UART register u (0 to 7) lies in the cell at 4u of the UART window.
    virtual zk_u32 read_uart_register(zk_u32 u) { return uart_registers().read8(uart_offset(u)); }
    virtual void write_uart_register(zk_u32 u, zk_u32 value) { uart_registers().write8(uart_offset(u), value); }

    // Start of the UART window; null while the card is not open.
    void* uart_window() const;

protected:
    void open_bridge_card() override { open_card(); }

private:
    static zk_u32 uart_offset(zk_u32 u) { return register_cell_size * u; }
    const RegisterWindow& uart_registers() const { return window_registers(ZK_CARD_WINDOW_UART); }
};
