/*
 * Works a card's interrupt registers by polling. configure sets enable and mask and clears stale
 * pending bits. poll spins, with yields, until a status arrives, the limit passes or give_up is
 * set, and wait_for_status turns poll's result into the export's outputs.
 */
#include "devices/pci/pci_irq.h"

#include <thread>

#include "core/error.h"
#include "devices/pci/pci_device.h"

void PciIrq::configure(PciDevice& card, bool enable, zk_u32 mask) const {
    card.set_reg8(enable_register, 0, enable ? generation_enabled : 0);
    card.set_reg8(mask_register, 0, mask & 0xFF);
    // Acknowledging what is already pending stops an old event from ending the next wait at once.
    acknowledge(card, pending(card));
}

zk_u32 PciIrq::wait_for_status(PciDevice& card, zk_u32 timeout_ms, int* status, int* timed_out) const {
    // 64-bit microseconds: the whole range of the millisecond argument.
    const zk_u32 seen = poll(card, std::chrono::microseconds(int64_t(timeout_ms) * 1000), card.closing);
    *timed_out = seen == 0 ? 1 : 0;
    *status = static_cast<int>(seen);
    return seen;
}

zk_u32 PciIrq::poll(PciDevice& card, std::chrono::microseconds limit, const std::atomic<bool>& give_up) const {
    // No interrupt reaches the library: a busy poll that yields between reads.
    const auto start = std::chrono::steady_clock::now();
    while (pending(card) == 0 && !give_up.load() && std::chrono::steady_clock::now() - start < limit)
        std::this_thread::yield();
    // The status is read again after the loop, so bits that arrive just as the limit or give_up
    // ends the loop are still reported and acknowledged.
    const zk_u32 seen = pending(card);
    if (seen != 0) acknowledge(card, seen);
    return seen;
}

zk_u32 PciIrq::pending(const PciDevice& card) const { return card.get_reg8(status_register); }

void PciIrq::acknowledge(PciDevice& card, zk_u32 bits) const { card.set_reg8(ack_register, 0, bits); }
