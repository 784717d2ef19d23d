#pragma once
// Windows of the test builds without the register-access seam, which the
// driver reaches with ordinary loads and stores. Their memory stays
// inaccessible: every access traps, and the trap carries the instruction out
// through the window's seam, so it is checked, logged and seen by the model
// exactly like a seam access. Only moves between a general register (or an
// immediate) and memory are understood; anything else ends the process.
#include <cstddef>
#include <cstdint>

#include "devices.h"

namespace sim {

// The seam's accessors (cards.cpp).
uint8_t seam_read8(void* context, uint32_t offset);
void seam_write32(void* context, uint32_t offset, uint32_t value);

// Serves the span bytes at base for seam's window; again for the same base
// does nothing. Reservations are never unmapped, so neither is this.
void serve_plain_window(void* base, size_t span, Seam* seam);

} // namespace sim
