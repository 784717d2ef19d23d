#pragma once
// Layout of a card's register windows and the fixed values of the bridges.
#include "zorek_lyn36.h"

// Every register is one byte: the low byte of a 32-bit cell, named by the
// cell's byte offset. Wider values sit in consecutive cells, lowest byte first.
constexpr zk_u32 register_cell_size = 4;
// A register is written as a 32-bit store of its byte; the upper bits are zero.
constexpr zk_u32 register_byte_mask = 0xFF;

// OX9162: the BAR4 register window.
constexpr zk_u32 ox9162_register_window_size = 2048;
// OX952: the BAR11 register window and the BAR05 window of its OX16C950 UART
// (registers 0 to 7, one per cell like the card's own).
constexpr zk_u32 ox952_register_window_size = 1024;
constexpr zk_u32 ox952_uart_window_size = 32;

// The maker's PCI vendor id; the access libraries list only the maker's cards,
// so it is never read from a card.
constexpr zk_u32 maker_pci_vendor_id = 0x7D3E;

// The second argument of OX*_Open: the card is held by this process alone.
constexpr zk_u32 card_open_exclusive = 1;
