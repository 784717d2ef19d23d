#pragma once
// The register window of the MRH digital cards: byte registers, one per
// 32-bit cell, named by their offset.
#include "zorek_lyn36.h"

namespace mrh {

// Port k of the card's register set has its data register at 4k.
constexpr zk_u32 port_data_stride = 4;
// Bit k set: the port with its data register at 4k is an output.
constexpr zk_u32 port_directions = 128;

// The interval timer and the interrupt block.
constexpr zk_u32 irq_mask = 512;   // written: the sources; read: the pending status
constexpr zk_u32 irq_status = 512;
constexpr zk_u32 irq_acknowledge = 516; // write the seen bits to clear them
constexpr zk_u32 timer_period = 520;    // milliseconds, 1..255; 0 stops the timer
constexpr zk_u32 irq_enable = 524;      // 0x80: the card may raise its interrupt line
constexpr zk_u32 timer_irq_bit = 0x10;

constexpr zk_u32 data_register(zk_u32 k) { return port_data_stride * k; }

} // namespace mrh
