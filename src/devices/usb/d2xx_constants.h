#pragma once
// What the driver asks of D2XX and reads from it, beyond the library's own
// status and flag values (zorek_outside/ftd2xx.h).
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "zorek_outside/ftd2xx.h"

// The largest FT_Read or FT_Write the driver issues; longer transfers go in pieces.
constexpr uint32_t d2xx_piece_size = 256;

// Read and write time-outs set on every opened interface.
constexpr uint32_t d2xx_read_timeout_ms = 2000;
constexpr uint32_t d2xx_write_timeout_ms = 2000;

// What D2XX answers FT_Open for an interface that some process holds open;
// the driver reports an interface it already holds the same way.
constexpr uint32_t d2xx_status_in_use = FT_DEVICE_NOT_OPENED;
// What D2XX answers for a handle it does not know; the driver reports an
// operation on an interface it does not hold open the same way.
constexpr uint32_t d2xx_status_not_open = FT_INVALID_HANDLE;

// FTDI's fixed field sizes of FT_GetDeviceInfoDetail, the zero included when
// there is room for it.
constexpr size_t d2xx_serial_size = 16;
constexpr size_t d2xx_description_size = 64;

// Stale-input purge: the queue is polled every purge_poll_step until bytes
// show or purge_quiet_limit passes; once they show, the purge waits twice the
// time they took plus purge_settle_extra, so a burst that was still arriving
// is whole before it is read away.
constexpr auto purge_poll_step = std::chrono::milliseconds(10);
constexpr auto purge_quiet_limit = std::chrono::milliseconds(70);
constexpr auto purge_settle_extra = std::chrono::milliseconds(10);

// The interface key is read from this many leading characters of the serial number.
constexpr size_t interface_key_digits = 3;
