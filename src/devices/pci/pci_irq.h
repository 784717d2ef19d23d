#pragma once
// The interrupt registers of the cards with an interval timer: sources are
// selected in the mask, pending sources show in the status (mask and status
// may share one offset), a write of the seen bits to the acknowledge register
// clears them, and bit 0x80 of the enable register lets the card raise its
// interrupt line. The library never takes that interrupt: it polls the status.
#include <atomic>
#include <chrono>

#include "zorek_lyn36.h"

class PciDevice;

class PciIrq {
public:
    PciIrq(zk_u32 mask_register, zk_u32 status_register, zk_u32 ack_register, zk_u32 enable_register)
        : mask_register(mask_register), status_register(status_register), ack_register(ack_register),
          enable_register(enable_register) {}

    static constexpr zk_u32 generation_enabled = 0x80;

    // Enable register, mask (low byte), then whatever is pending acknowledged.
    void configure(PciDevice& card, bool enable, zk_u32 mask) const;
    // Waits up to timeout_ms for a pending status and acknowledges what it
    // sees: *status := the bits (0 and *timed_out := 1 when none came). Also
    // ends, as timed out, when the card is being closed. Both outputs are
    // the caller's, checked by the export.
    zk_u32 wait_for_status(PciDevice& card, zk_u32 timeout_ms, int* status, int* timed_out) const;
    // One wait of up to limit, ended early when give_up is set: the status
    // bits seen (acknowledged), or 0 with nothing acknowledged.
    zk_u32 poll(PciDevice& card, std::chrono::microseconds limit, const std::atomic<bool>& give_up) const;
    // One read of the pending bits, nothing acknowledged.
    zk_u32 pending(const PciDevice& card) const;
    // Clears the bits given.
    void acknowledge(PciDevice& card, zk_u32 bits) const;

    zk_u32 mask_register;
    zk_u32 status_register;
    zk_u32 ack_register;
    zk_u32 enable_register;
};
