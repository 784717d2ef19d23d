#pragma once
// What the two MRK counter-card models share: the OX952's UART window with
// the card's microcontroller (mcu_uart.h), the interval timer and
// interrupt registers (timer_irq_block.h) at 1008 (period), 384 (mask and
// status), 388 (acknowledge) and 396 (enable), the firmware identification at
// 1016 (type) and 1020 (version), the two output latches at 4 and 928 and the
// card clock (card_clock.h). Each card model keeps one switch over its own
// register map, these registers included.
//
// Fixture options of both: mcu_text, clock_scale, manual_clock.
// Keys of both (zk_sim_set / zk_sim_get):
//   firmware_type, firmware_version   registers 1016 and 1020     set, get
//   output:<n>        output latch n (0: offset 4, 1: offset 928) get
//   clock_scale       card time runs this many times faster       set, get
//   manual_clock      1: card time moves only by advance_us       set, get
//   advance_us        runs the card this long (manual clock)      set
//   card_time_us      the card's clock                            get
//   stall_offset, stall_ms, stall_count, stall_release   the stall knob
//                     (access_stall.h); offset 388 (the acknowledge) by default
//   and the keys of the UART and microcontroller (mcu_uart.h) and of the
//   timer and interrupt block (timer_irq_block.h).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "access_stall.h"
#include "card_clock.h"
#include "card_model.h"
#include "model_key.h"
#include "models/mcu_uart.h"
#include "models/timer_irq_block.h"

namespace sim {

namespace mrk {

// Offsets both cards share.
constexpr uint32_t input_port_0 = 0;     // the pins of input port 0
constexpr uint32_t output_port_0 = 4;    // output latch 0, read back
constexpr uint32_t output_port_1 = 928;  // output latch 1, read back
constexpr uint32_t irq_mask_status = 384; // write: interrupt mask; read: pending sources
constexpr uint32_t irq_acknowledge = 388; // write: the bits to clear
constexpr uint32_t irq_enable = 396;      // 0x80: the card may raise its interrupt line
constexpr uint32_t timer_period = 1008;   // ms between timer expiries, 0 stops
constexpr uint32_t firmware_type = 1016;
constexpr uint32_t firmware_version = 1020;
constexpr uint32_t register_window_bytes = 1024;

} // namespace mrk


class MrkCard : public CardModel {
public:
    void advance(Time now) final;
    std::chrono::nanoseconds access_stall(unsigned window, uint32_t offset) final {
        return stall_.take(window, offset);
    }
    uint64_t stall_releases() const final { return stall_.releases(); }
    uint8_t read8(unsigned window, uint32_t offset) final;
    void write32(unsigned window, uint32_t offset, uint32_t value) final;
    void set(std::string_view key, double value) final;
    double get(std::string_view key) const final;

protected:
    MrkCard(const char* model_name, const std::string& default_text, uint8_t firmware_type, uint8_t firmware_version,
            TimerIrqBlock::ExpiryHook on_expiry);

    // The register window: the card's own switch.
    virtual uint8_t read_register(uint32_t offset) = 0;
    virtual void write_register(uint32_t offset, uint8_t byte) = 0;
    // The card's own events up to card time target, before the timer's.
    virtual void run_card_until(int64_t target_ns) = 0;
    // The card's own keys; false (set) or none (get) for a shared key.
    virtual bool set_card_key(const ModelKey& key, double value) = 0;
    virtual std::optional<double> get_card_key(const ModelKey& key) const = 0;

    // A fixture option both cards know; false for a card's own option.
    bool apply_shared_option(const std::string& name, const std::string& text);
    [[noreturn]] void refuse_option(const std::string& name) const;

    // Index of "name:<i>" below count; refused otherwise.
    unsigned index_of(const ModelKey& key, unsigned count) const;
    static double number_option(const std::string& text, const std::string& name);
    static uint8_t byte_value(double value, const char* name);
    static uint64_t count_value(double value, const char* name);
    [[noreturn]] static void refuse_read_only(const ModelKey& key);
    // The default text of the microcontroller: the card's name, "FW <type>.<version>",
    // "SN 00000001", "VIRTUAL CARD", two blank lines (16 characters each).
    static std::string default_text(const char* card_name, unsigned type, unsigned version);

    const char* model_name_;
    CardClock clock_;
    McuUart uart_;
    TimerIrqBlock timer_irq_;
    uint8_t firmware_type_;
    uint8_t firmware_version_;
    uint8_t output_[2] = {};

private:
    AccessStall stall_{mrk::irq_acknowledge, mrk::register_window_bytes};

    void run_until(int64_t target_ns);
};

} // namespace sim
