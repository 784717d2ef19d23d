/*
 * Models the two MRK-4262 counter cards on top of MrkCard, whose timer_irq_, clock_, firmware
 * fields and helpers it uses. The card has 24 32-bit counters, each with an enable bit, set a byte
 * at a time, and clear bits. A select write latches one counter's value, which four byte reads
 * then return. It also has four input ports and two output ports. Counters move only through the
 * pulses key or, in self-describing mode, at each timer expiry. Card keys are handled in
 * set_card_key and get_card_key, which return false or none to hand a key back to MrkCard.
 */
#include "models/mrk4262.h"

#include <string>

#include "models/mrk_card.h"
#include "numbers.h"
#include "refusal.h"
#include "zorek_sim/control.h"

namespace sim {

namespace {

constexpr unsigned counters = 24;
constexpr unsigned input_ports = 4;

// Registers of the register window (mrk_card.h has the shared ones).
constexpr uint32_t input_port_1 = 944; // ports 1..3 at 944 + 4(p - 1)
// Following 944 + 4(p - 1): port 2 is at 948 and port 3 at 952.
constexpr uint32_t input_port_2 = 948;
constexpr uint32_t input_port_3 = 952;
// Writes at 512 go to the enables and reads give the latched value. A write at 524 matches no case
// and is ignored.
constexpr uint32_t counter_enable = 512; // write: 512, 516, 520 hold enable bits 0..23
constexpr uint32_t counter_value = 512;  // read: 512..524, the selected counter's latched value
constexpr uint32_t counter_clear = 528;  // write: 528, 532, 536 clear the counters of their bits
constexpr uint32_t counter_select = 544; // write: select and latch

constexpr uint8_t firmware_type = 24;
constexpr uint8_t firmware_version = 20;

struct Variant {
    uint32_t device_id;
    const char* name;
};
// The two cards differ only in id and name.
constexpr Variant variants[] = {{0x214, "MRK-4262C"}, {0x216, "MRK-4262E"}};

enum class Signal { fixed = 0, self_describing = 1 };

class Mrk4262Card final : public MrkCard {
public:
    // The card name and firmware numbers go to MrkCard, and the timer callback forwards the tick
    // index.
    Mrk4262Card(const Variant& variant, const Options& options)
        : MrkCard("mrk-4262", default_text(variant.name, firmware_type, firmware_version), firmware_type,
                  firmware_version, [this](uint64_t tick_index, int64_t) { on_timer_expiry(tick_index); }) {
        for (const auto& [name, text] : options) apply_option(name, text);
    }

private:
    uint8_t read_register(uint32_t offset) override {
        switch (offset) {
        case mrk::input_port_0:
            return pins_[0];
        case input_port_1:
        case input_port_2:
        case input_port_3:
            // (offset - 944) / 4 + 1, so 952 gives port 3.
            return pins_[(offset - input_port_1) / 4 + 1];
        case mrk::output_port_0:
            return output_[0];
        case mrk::output_port_1:
            return output_[1];
        case counter_value:
        case counter_value + 4:
        case counter_value + 8:
        case counter_value + 12:
            // The value latched at the select, so the four reads belong together.
            return uint8_t(selected_value_ >> (8 * ((offset - counter_value) / 4)));
        case counter_select:
            return selected_;
        case mrk::irq_mask_status:
        case mrk::irq_acknowledge:
        case mrk::irq_enable:
        case mrk::timer_period:
            return timer_irq_.read8(offset);
        case mrk::firmware_type:
            return firmware_type_;
        case mrk::firmware_version:
            return firmware_version_;
        default:
            return 0; // the clear cells and no register: nothing drives the bus
        }
    }

    void write_register(uint32_t offset, uint8_t byte) override {
        switch (offset) {
        case mrk::output_port_0:
            output_[0] = byte;
            return;
        case mrk::output_port_1:
            output_[1] = byte;
            return;
        case counter_enable:
        case counter_enable + 4:
        case counter_enable + 8: {
            // Only one byte of the enables changes: 0xFF at 520 sets bits 16..23 and leaves the
            // others as they were.
            const unsigned shift = 8 * ((offset - counter_enable) / 4);
            enables_ = (enables_ & ~(0xFFu << shift)) | uint32_t(byte) << shift;
            return;
        }
        case counter_clear:
        case counter_clear + 4:
        case counter_clear + 8: {
            // Each set bit clears one counter; bit 3 at 532 clears counter 11.
            const unsigned first = 8 * ((offset - counter_clear) / 4);
            for (unsigned bit = 0; bit < 8; ++bit)
                if (byte & (1u << bit)) count_[first + bit] = 0;
            return;
        }
        case counter_select:
            selected_ = byte;
            // The value is latched now, so later pulses are not seen until the next select. A
            // select of 24 or more latches 0, while selected_ still reads back the written byte.
            selected_value_ = byte < counters ? count_[byte] : 0;
            return;
        case mrk::irq_mask_status:
        case mrk::irq_acknowledge:
        case mrk::irq_enable:
        case mrk::timer_period:
            timer_irq_.write(offset, byte, clock_.now_ns());
            return;
        default:
            return; // read only, or no register: logged only
        }
    }

    void run_card_until(int64_t) override {} // only the timer moves this card

    bool enabled(unsigned k) const { return (enables_ >> k) & 1; }

    void add_pulses(unsigned k, uint64_t pulses) {
        // A disabled counter ignores pulses. The count wraps modulo 2^32, so 0xFFFFFFFF plus 2
        // gives 1.
        if (enabled(k)) count_[k] = uint32_t(count_[k] + pulses); // wraps at 32 bits
    }

    void on_timer_expiry(uint64_t tick_index) {
        if (signal_ != Signal::self_describing) return;
        // Each enabled counter k gains k + 1 per expiry. Port p reads (p << 6) | (tick & 0x3F), so
        // tick 70 gives 6 and port 2 reads 0x86.
        for (unsigned k = 0; k < counters; ++k) add_pulses(k, k + 1);
        for (unsigned p = 0; p < input_ports; ++p) pins_[p] = uint8_t(p << 6 | (tick_index & 0x3F));
    }

    // ---- keys

    bool set_card_key(const ModelKey& key, double value) override {
        const std::string& name = key.name;
        // Indexed card keys come first; any other indexed key returns false so that MrkCard can
        // take it.
        if (name == "pins") {
            pins_[index_of(key, input_ports)] = byte_value(value, "pins");
        } else if (name == "pulses") {
            add_pulses(index_of(key, counters), count_value(value, "pulses"));
        } else if (name == "count") {
            refuse_read_only(key);
        } else if (key.index) {
            return false;
        } else if (name == "signal") {
            if (value != 0 && value != 1) refuse(ZK_SIM_REFUSED, "signal is 0 or 1, not %g", value);
            signal_ = Signal(int(value));
        } else if (name == "enables" || name == "selected") {
            refuse_read_only(key);
        } else {
            return false;
        }
        return true;
    }

    std::optional<double> get_card_key(const ModelKey& key) const override {
        const std::string& name = key.name;
        if (name == "pins") return pins_[index_of(key, input_ports)];
        if (name == "count") return count_[index_of(key, counters)];
        // pulses only adds to a counter, so there is nothing to read back.
        if (name == "pulses") refuse(ZK_SIM_REFUSED, "key pulses can only be set");
        if (key.index) return std::nullopt;
        if (name == "enables") return enables_;
        if (name == "selected") return selected_;
        if (name == "signal") return double(int(signal_));
        return std::nullopt;
    }

    // ---- options

    void apply_option(const std::string& name, const std::string& text) {
        // Shared options are tried first, so a name MrkCard accepts never reaches the card's own
        // branches.
        if (apply_shared_option(name, text)) return;
        if (name == "signal") {
            if (text == "fixed") signal_ = Signal::fixed;
            else if (text == "self-describing") signal_ = Signal::self_describing;
            else refuse(ZK_SIM_REFUSED, "option signal: '%s' (fixed or self-describing)", text.c_str());
        } else if (name.size() == 5 && name.compare(0, 4, "pins") == 0 && name[4] >= '0' &&
                   name[4] < char('0' + input_ports)) {
            // Only pins0 to pins3 match; parse_number limits the value to 255.
            pins_[name[4] - '0'] = uint8_t(parse_number(text, 255, name.c_str()));
        } else {
            refuse_option(name);
        }
    }

    uint32_t count_[counters] = {};
    uint32_t enables_ = 0;
    uint8_t selected_ = 0;
    // This is what the counter_value reads return until the next select.
    uint32_t selected_value_ = 0;
    uint8_t pins_[input_ports] = {};
    Signal signal_ = Signal::fixed;
};

} // namespace

std::unique_ptr<CardModel> create_mrk4262(const CardSetup& setup) {
    for (const Variant& variant : variants) {
        if (variant.device_id != setup.device_id) continue;
        if (setup.bridge != Bridge::ox952)
            refuse(ZK_SIM_REFUSED, "model mrk-4262: the %s (0x%X) sits behind an OX952 bridge only", variant.name,
                   variant.device_id);
        return std::make_unique<Mrk4262Card>(variant, setup.options);
    }
    refuse(ZK_SIM_REFUSED, "model mrk-4262 has no card with device id 0x%X (0x214, 0x216)", setup.device_id);
}

} // namespace sim
