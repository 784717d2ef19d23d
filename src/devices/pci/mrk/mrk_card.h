#pragma once
// What both MRK counter families share: the interval timer and interrupts at
// the same registers, two output ports, counter presets staged until
// Zk_Save_Counter, and counter starts and stops staged until
// Zk_Save_StartStop_Counter (a stop wins over a start).
#include "core/copyable_mutex.h"
#include "devices/pci/counter_bank.h"
#include "devices/pci/pci_device_ox952_with_mcu.h"
#include "devices/pci/pci_timer_card.h"

class PciMrkCard : public PciTimerCard<PciDeviceOx952WithMcu> {
public:
    // Nothing staged in a copy.
    PciMrkCard(const PciMrkCard& other) : PciTimerCard(other), counter_bank_(other.counter_bank_) {}

    // The cards have no parameters of their own.
    void load_configured_parameters() override {}
    void apply_parameters() override {}
    void set_do(zk_u32 port, zk_u32 count, const zk_u32* values) override;
    // Stages presets of the counters a request may touch (counter_range).
    void set_counter(const zk_u32* values, zk_u32 first, zk_u32 count) override;
    // Counters below item 1201 (256 + k), input ports below item 1301
    // (512 + k) and the timer (768); no analog inputs.
    std::optional<ChannelRules> channel_rules() const override;
    void start_counter(zk_u32 counter) override;
    void stop_counter(zk_u32 counter) override;
    void save_start_stop_counter() override;

protected:
    // Presets above max_preset are Error 7.
    explicit PciMrkCard(zk_u32 max_preset);

    // The counters running now, and the register that runs them (staging lock held).
    virtual zk_u32 run_bits() const = 0;
    virtual void write_run_bits(zk_u32 bits) = 0;

    // Callers stage and save from any thread: one lock for the staged state
    // of the card.
    CopyableMutex staging_;
    CounterBank counter_bank_; // under the staging lock

private:
    zk_u32 start_mask = 0;
    zk_u32 stop_mask = 0;
};
