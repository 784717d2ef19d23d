/*
 * Ties OX952 cards to their access library and gives the UART window's base.
 */
#include "devices/pci/pci_device_ox952.h"

PciDeviceOx952::PciDeviceOx952() : PciDevice(&ox952_binding) {}

void* PciDeviceOx952::uart_window() const { return window_base(ZK_CARD_WINDOW_UART); }
