/*
 * Models the four MRH digital I/O cards. create_mrh picks a Variant by device id, checks its
 * bridge and builds an MrhCard, whose constructor then applies the fixture options.
 * Register-window reads and writes go through read8 and write32: a data register answers with its
 * latch or its pins depending on its direction, the direction register is stored, and the four
 * timer and interrupt offsets go to a TimerIrqBlock. Card time moves only through run_until, which
 * advance and the advance_us key call; it runs the timer up to the target, and each expiry reaches
 * on_timer_expiry. Keys are split into a name and an optional index and are tried against card
 * keys, the timer block, the stall knob and finally CardModel.
 */
#include "models/mrh.h"

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

#include "access_stall.h"
#include "card_clock.h"
#include "model_key.h"
#include "models/timer_irq_block.h"
#include "numbers.h"
#include "refusal.h"
#include "zorek_outside/card_access.h"
#include "zorek_sim/control.h"

namespace sim {

namespace {

// Registers of the register window, one byte per 32-bit cell.
constexpr unsigned data_registers = 6;               // data register r at offset 4r
// Register r sits at 4r, so the six data registers occupy offsets 0 to 20; read8 and write32 list
// exactly these six cases.
constexpr uint32_t data_register(unsigned r) { return 4 * r; }
constexpr uint32_t directions_register = 128;        // bit r: register r drives its pins
constexpr uint32_t irq_mask_status = 512;            // write: interrupt mask; read: pending sources
constexpr uint32_t irq_acknowledge = 516;            // write: the bits to clear
constexpr uint32_t timer_period = 520;               // ms between timer expiries, 0 stops
constexpr uint32_t irq_enable = 524;                 // 0x80: the card may raise its interrupt line
// The same four offsets appear as the forwarded cases in read8 and write32, so the block sees only
// its own registers.
constexpr TimerIrqOffsets timer_irq_registers{timer_period, irq_mask_status, irq_acknowledge, irq_enable};

// In walking mode the step is whole card time divided by this; for example, 250 ms of card time
// gives step 2.
constexpr int64_t walking_step_ns = 100000000; // the walking bit moves every 100 ms

// How a data register's direction is set on a card.
enum class Port : uint8_t {
    absent,
    input,  // always reads its pins
    output, // always drives its latch
    chosen, // bit r of the direction register
};

// ports is indexed by data register number. create_mrh matches device_id, while name and
// bridge_name appear only in refusal messages.
struct Variant {
    uint32_t device_id;
    const char* name;
    Bridge bridge;
    const char* bridge_name;
    Port ports[data_registers];
};

// Each device id appears once, so the first match in create_mrh is the only one.
constexpr Variant variants[] = {
    {0x101, "MRH-4552", Bridge::ox9162, "OX9162",
     {Port::chosen, Port::chosen, Port::chosen, Port::chosen, Port::absent, Port::absent}},
    {0x102, "MRH-4852", Bridge::ox9162, "OX9162",
     {Port::input, Port::output, Port::input, Port::output, Port::absent, Port::absent}},
    {0x302, "MRH-4553C", Bridge::ox952, "OX952",
     {Port::chosen, Port::chosen, Port::chosen, Port::chosen, Port::chosen, Port::chosen}},
    {0x304, "MRH-4853C", Bridge::ox952, "OX952",
     {Port::output, Port::input, Port::chosen, Port::chosen, Port::chosen, Port::chosen}},
};

// The numbers are those of the signal key: set converts 0..2 with a cast and get returns the int.
enum class Signal { fixed = 0, self_describing = 1, walking = 2 };

std::optional<Signal> signal_named(const std::string& text) {
    if (text == "fixed") return Signal::fixed;
    if (text == "self-describing") return Signal::self_describing;
    if (text == "walking") return Signal::walking;
    return std::nullopt;
}

// Only whole numbers from 0 to 255 pass. NaN fails every comparison and is refused too, so 12.5 is
// refused and 255.0 gives 255.
uint8_t byte_value(double value, const char* name) {
    if (!(value >= 0 && value <= 255 && value == std::floor(value)))
        refuse(ZK_SIM_REFUSED, "%s is a byte, not %g", name, value);
    return uint8_t(value);
}

using Key = ModelKey;

// Register keys are checked before any other indexed key; of the three, only pins may be set.
bool is_register_key(const std::string& name) { return name == "pins" || name == "latch" || name == "driven"; }

class MrhCard final : public CardModel {
public:
    // The stall knob gets the acknowledge offset and the window size. The timer callback forwards
    // the tick index into this card. Options are applied in the body, after every member has its
    // default, and any one of them may refuse.
    MrhCard(const Variant& variant, const Options& options, uint32_t window_bytes)
        : variant_(variant), stall_(irq_acknowledge, window_bytes),
          timer_irq_(timer_irq_registers, [this](uint64_t tick_index, int64_t) { on_timer_expiry(tick_index); }) {
        for (const auto& [name, text] : options) apply_option(name, text);
    }

    void advance(Time now) override {
        // When the clock gives no target, the card stays where it is.
        if (const auto target = clock_.target(now)) run_until(*target);
    }

    std::chrono::nanoseconds access_stall(unsigned window, uint32_t offset) override {
        return stall_.take(window, offset);
    }
    uint64_t stall_releases() const override { return stall_.releases(); }

    uint8_t read8(unsigned window, uint32_t offset) override {
        if (window != ZK_CARD_WINDOW_REGISTERS) return 0; // the UART is not fitted
        switch (offset) {
        case data_register(0):
        case data_register(1):
        case data_register(2):
        case data_register(3):
        case data_register(4):
        case data_register(5): {
            // For example, offset 12 gives register 3.
            const unsigned r = offset / 4;
            if (!present(r)) return 0;
            // A present register reads its latch while it drives; otherwise it reads pins(r),
            // which may be a wired output or the walking signal.
            return drives(r) ? latch_[r] : pins(r);
        }
        case directions_register:
            return directions_;
        case irq_mask_status:
        case irq_acknowledge:
        case timer_period:
        case irq_enable:
            return timer_irq_.read8(offset);
        default:
            return 0; // no register: nothing drives the bus low or high
        }
    }

    void write32(unsigned window, uint32_t offset, uint32_t value) override {
        if (window != ZK_CARD_WINDOW_REGISTERS) return; // the UART is not fitted: logged only
        // Only the low byte counts; 0x1234 stores 0x34.
        const uint8_t byte = uint8_t(value);
        switch (offset) {
        case data_register(0):
        case data_register(1):
        case data_register(2):
        case data_register(3):
        case data_register(4):
        case data_register(5): {
            const unsigned r = offset / 4;
            if (!present(r)) {
                // These are counted for the absent_writes key and change nothing else.
                ++absent_writes_;
                return;
            }
            // An input keeps the latch too: it drives once the register turns output.
            latch_[r] = byte;
            return;
        }
        case directions_register:
            directions_ = byte; // kept even where the card ignores bits
            return;
        case irq_mask_status:
        case irq_acknowledge:
        case timer_period:
        case irq_enable:
            // The current card time goes with the write so that the block can time a new period
            // from it.
            timer_irq_.write(offset, byte, clock_.now_ns());
            return;
        default:
            return; // no register: logged only
        }
    }

    void set(std::string_view key_text, double value) override {
        // The order matters. Register keys come first, then any other indexed key goes to
        // CardModel before the card-wide names, so "signal:1" never reaches the signal branch.
        const Key key = split_key(key_text);
        const std::string& name = key.name;
        if (name == "pins") {
            const unsigned r = register_of(key);
            // pins() returns the walking value ahead of pins_, so a stored value would be hidden.
            if (signal_ == Signal::walking)
                refuse(ZK_SIM_REFUSED, "pins follow the walking signal; set signal 0 first");
            pins_[r] = byte_value(value, "pins");
        } else if (is_register_key(name)) {
            refuse(ZK_SIM_REFUSED, "key %s can only be read", name.c_str());
        } else if (key.index) {
            CardModel::set(key_text, value);
        } else if (name == "signal") {
            // NaN is not equal to any of the three values, so it is refused here as well.
            if (value != 0 && value != 1 && value != 2) refuse(ZK_SIM_REFUSED, "signal is 0, 1 or 2, not %g", value);
            signal_ = Signal(int(value));
        } else if (name == "clock_scale") {
            clock_.set_scale(value);
        } else if (name == "manual_clock") {
            clock_.set_manual(value);
        } else if (name == "advance_us") {
            run_until(clock_.advance_target(value));
        } else if (!timer_irq_.set(name, value) && !stall_.set(name, value)) {
            CardModel::set(key_text, value);
        }
    }

    double get(std::string_view key_text) const override {
        const Key key = split_key(key_text);
        const std::string& name = key.name;
        if (name == "pins") return pins(register_of(key));
        if (name == "latch") return latch_[register_of(key)];
        if (name == "driven") {
            const unsigned r = register_of(key);
            // -1 tells an input apart from an output whose latch is 0.
            return drives(r) ? latch_[r] : -1;
        }
        if (key.index) return CardModel::get(key_text);
        if (name == "directions") return directions_;
        if (name == "signal") return double(int(signal_));
        if (name == "absent_writes") return double(absent_writes_);
        if (name == "clock_scale") return clock_.scale();
        if (name == "manual_clock") return clock_.manual();
        if (name == "card_time_us") return clock_.now_us();
        if (const auto value = timer_irq_.get(name)) return *value;
        if (const auto value = stall_.get(name)) return *value;
        return CardModel::get(key_text);
    }

private:
    bool present(unsigned r) const { return variant_.ports[r] != Port::absent; }

    // An output always drives, a chosen register drives when its direction bit is set, and absent
    // or input registers never drive. With directions 0x05 on an MRH-4553C, registers 0 and 2
    // drive.
    bool drives(unsigned r) const {
        switch (variant_.ports[r]) {
        case Port::output:
            return true;
        case Port::chosen:
            return (directions_ >> r) & 1;
        case Port::absent:
        case Port::input:
            break;
        }
        return false;
    }

    // can_drive and can_read only check a wire option; a chosen register counts as both.
    bool can_drive(unsigned r) const { return variant_.ports[r] == Port::output || variant_.ports[r] == Port::chosen; }
    bool can_read(unsigned r) const { return variant_.ports[r] == Port::input || variant_.ports[r] == Port::chosen; }

    // What an input reads: the wired output while it drives, else the signal.
    uint8_t pins(unsigned r) const {
        // The wire takes precedence over both walking and fixed pins, but only while the source
        // drives. With wire 0->1, direction bit 0 set and latch 0 at 0x5A, register 1 reads 0x5A.
        if (wire_ && wire_->to == r && drives(wire_->from)) return latch_[wire_->from];
        if (signal_ == Signal::walking) {
            const int64_t step = clock_.now_ns() / walking_step_ns;
            // For example, step 2 and r = 1 give 1 << 3 = 0x08. The modulo keeps the walking bit
            // inside the byte.
            return uint8_t(1u << ((step + r) % 8));
        }
        return pins_[r];
    }

    // The data register a key names; refused unless the card has it.
    unsigned register_of(const Key& key) const {
        const char* text = key.index ? key.index->c_str() : "";
        char* end = nullptr;
        const long value = std::strtol(text, &end, 10);
        // An empty index, trailing characters or a value outside 0..5 is refused. "pins:03" is
        // taken as register 3.
        if (!*text || *end != '\0' || value < 0 || value >= long(data_registers))
            refuse(ZK_SIM_REFUSED, "key %s needs a data register index from 0 to %u, e.g. %s:0", key.name.c_str(),
                   data_registers - 1, key.name.c_str());
        const unsigned r = unsigned(value);
        // The index can be in range and still name an absent register, such as pins:4 on the
        // MRH-4552.
        if (!present(r))
            refuse(ZK_SIM_REFUSED, "the %s has no data register %u (offset %u)", variant_.name, r, data_register(r));
        return r;
    }

    void run_until(int64_t target) {
        // Expiries due up to the target run first, and may call on_timer_expiry; then the clock
        // records the target as reached.
        timer_irq_.run_until(target);
        clock_.reached(target);
    }

    void on_timer_expiry(uint64_t tick_index) {
        if (signal_ != Signal::self_describing) return;
        // Every register's pins, so a register that turns input shows the latest tick.
        for (unsigned r = 0; r < data_registers; ++r) pins_[r] = uint8_t(r << 5 | (tick_index & 0x1F));
    }

    // ---- options

    void apply_option(const std::string& name, const std::string& text) {
        if (name == "signal") {
            const auto signal = signal_named(text);
            if (!signal)
                refuse(ZK_SIM_REFUSED, "option signal: '%s' (fixed, self-describing or walking)", text.c_str());
            signal_ = *signal;
        } else if (name.size() == 5 && name.compare(0, 4, "pins") == 0 && name[4] >= '0' &&
                   name[4] < char('0' + data_registers)) {
            const unsigned r = unsigned(name[4] - '0');
            if (!present(r))
                refuse(ZK_SIM_REFUSED, "option %s: the %s has no data register %u", name.c_str(), variant_.name, r);
            // parse_number is given 255 as its limit for this option.
            pins_[r] = uint8_t(parse_number(text, 255, name.c_str()));
        } else if (name == "wire") {
            apply_wire(text);
        } else if (name == "clock_scale") {
            clock_.set_scale(number_option(text, name));
        } else if (name == "manual_clock") {
            clock_.set_manual(number_option(text, name));
        } else {
            refuse(ZK_SIM_REFUSED, "unknown option '%s' of model mrh", name.c_str());
        }
    }

    static double number_option(const std::string& text, const std::string& name) {
        return parse_real(text, ("option " + name).c_str());
    }

    // "<out>-><in>", one digit each.
    void apply_wire(const std::string& text) {
        const auto digit = [](char c) { return c >= '0' && c < char('0' + data_registers); };
        // The text must be exactly four characters, so spaces are refused; "0->1" passes.
        if (text.size() != 4 || !digit(text[0]) || text.compare(1, 2, "->") != 0 || !digit(text[3]))
            refuse(ZK_SIM_REFUSED, "option wire: '%s' is not <out>-><in> with registers 0 to %u, e.g. 0->1",
                   text.c_str(), data_registers - 1);
        const unsigned from = unsigned(text[0] - '0'), to = unsigned(text[3] - '0');
        if (from == to) refuse(ZK_SIM_REFUSED, "option wire: '%s' wires a register to itself", text.c_str());
        // An absent register is neither kind, so it is refused here too. On the MRH-4852 "1->0"
        // passes, while "0->1" is refused because register 0 is always an input.
        if (!can_drive(from))
            refuse(ZK_SIM_REFUSED, "option wire: register %u of the %s is never an output", from, variant_.name);
        if (!can_read(to))
            refuse(ZK_SIM_REFUSED, "option wire: register %u of the %s is never an input", to, variant_.name);
        // Only one wire is kept; a later wire option replaces it.
        wire_ = Wire{from, to};
    }

    struct Wire {
        unsigned from; // drives
        unsigned to;   // reads
    };

    // This refers to an entry of the static variants table.
    const Variant& variant_;
    AccessStall stall_;

    // Registers.
    uint8_t pins_[data_registers] = {};
    // The latch is kept whatever the direction, so that a register turning output drives its last
    // written value.
    uint8_t latch_[data_registers] = {};
    uint8_t directions_ = 0;
    TimerIrqBlock timer_irq_;

    Signal signal_ = Signal::fixed;
    // None unless the wire option was given.
    std::optional<Wire> wire_;
    uint64_t absent_writes_ = 0;
    CardClock clock_;
};

} // namespace

std::unique_ptr<CardModel> create_mrh(const CardSetup& setup) {
    for (const Variant& variant : variants) {
        if (variant.device_id != setup.device_id) continue;
        if (variant.bridge != setup.bridge)
            refuse(ZK_SIM_REFUSED, "model mrh: the %s (0x%X) sits behind an %s bridge only", variant.name,
                   variant.device_id, variant.bridge_name);
        // The stall knob is given the size of window 0.
        return std::make_unique<MrhCard>(variant, setup.options, setup.window_size[0]);
    }
    refuse(ZK_SIM_REFUSED, "model mrh has no card with device id 0x%X (0x101, 0x102, 0x302, 0x304)", setup.device_id);
}

} // namespace sim
