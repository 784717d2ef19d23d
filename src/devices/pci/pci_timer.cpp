#include "devices/pci/pci_timer.h"

#include <algorithm>
#include <cmath>

#include "core/generic_device.h"
#include "devices/pci/pci_device.h"

namespace {
constexpr double shortest_period_ms = 1.0;
constexpr double longest_period_ms = 255.0;
} // namespace

zk_u32 PciTimer::period_for(double frequency) {
    if (!(frequency > 0.0)) return zk_u32(shortest_period_ms);
    // The small addition keeps 1000/p, which lands a rounding error below p,
    // on p: a rate handed back must program the period it came from.
    const double period = std::trunc((1.0 / frequency) * 1000.0 + 1e-9);
    // Clamped as a double: a tiny rate would overflow any integer.
    return zk_u32(std::clamp(period, shortest_period_ms, longest_period_ms));
}

double PciTimer::round_frequency(double frequency) { return (1.0 / period_for(frequency)) * 1000.0; }

void PciTimer::set_frequency(PciDevice& card, double frequency) const {
    card.set_reg8(period_register, 0, period_for(frequency));
}

zk_u32 PciTimer::read(const PciDevice& card) const { return card.get_reg8(period_register); }

void PciTimer::restart(PciDevice& card, zk_u32 acquisition_mode, double sampling_frequency) const {
    card.set_reg8(period_register, 0, 0);
    if (acquisition_mode == acquisition_timed) set_frequency(card, sampling_frequency);
}
