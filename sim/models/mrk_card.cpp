/*
 * Supplies the parts both MRK card models share. Window accesses go either to the microcontroller
 * UART or to the register switch that each card model provides. Card time moves forward in a fixed
 * order through the card, the timer block and the UART. Keys are tried first by the card's own
 * hook, then by the shared names, then by the UART, timer, stall and base model in turn.
 */
#include "models/mrk_card.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "refusal.h"
#include "zorek_outside/card_access.h"
#include "zorek_sim/control.h"

namespace sim {

namespace {

// Register offsets handed to the timer block, so its period, mask, acknowledge and enable
// registers sit at the shared MRK addresses.
constexpr TimerIrqOffsets timer_irq_registers{mrk::timer_period, mrk::irq_mask_status, mrk::irq_acknowledge,
                                              mrk::irq_enable};

} // namespace

MrkCard::MrkCard(const char* model_name, const std::string& default_text, uint8_t firmware_type,
                 uint8_t firmware_version, TimerIrqBlock::ExpiryHook on_expiry)
    : model_name_(model_name),
      uart_(default_text),
      timer_irq_(timer_irq_registers, std::move(on_expiry)),
      firmware_type_(firmware_type),
      firmware_version_(firmware_version) {}

// Nothing runs when the clock gives no target, for example when time has not moved far enough.
void MrkCard::advance(Time now) {
    if (const auto target = clock_.target(now)) run_until(*target);
}

// The card's own events reach the target before the timer's, and the clock is marked as reached
// only after every part has run.
void MrkCard::run_until(int64_t target_ns) {
    run_card_until(target_ns);
    timer_irq_.run_until(target_ns);
    uart_.run_until(target_ns);
    clock_.reached(target_ns);
}

// Every window other than the UART goes to the card's own switch, and UART reads are stamped with
// the current card time.
uint8_t MrkCard::read8(unsigned window, uint32_t offset) {
    if (window == ZK_CARD_WINDOW_UART) return uart_.read8(offset, clock_.now_ns());
    return read_register(offset);
}

// Only the low byte of the written value is kept: writing 0x1234 stores 0x34.
void MrkCard::write32(unsigned window, uint32_t offset, uint32_t value) {
    if (window == ZK_CARD_WINDOW_UART) uart_.write(offset, uint8_t(value), clock_.now_ns());
    else write_register(offset, uint8_t(value));
}

// The card's hook runs first, so a card model can take over a shared key name; refuse_read_only
// does not return.
void MrkCard::set(std::string_view key_text, double value) {
    const ModelKey key = split_key(key_text);
    if (set_card_key(key, value)) return;
    const std::string& name = key.name;
    if (name == "output" || name == "card_time_us") refuse_read_only(key);
    if (key.index) return CardModel::set(key_text, value);
    if (name == "firmware_type") firmware_type_ = byte_value(value, "firmware_type");
    else if (name == "firmware_version") firmware_version_ = byte_value(value, "firmware_version");
    else if (name == "clock_scale") clock_.set_scale(value);
    else if (name == "manual_clock") clock_.set_manual(value);
    else if (name == "advance_us") run_until(clock_.advance_target(value));
    else if (!uart_.set(name, value, clock_.now_ns()) && !timer_irq_.set(name, value) && !stall_.set(name, value))
        CardModel::set(key_text, value);
}

double MrkCard::get(std::string_view key_text) const {
    const ModelKey key = split_key(key_text);
    if (const auto value = get_card_key(key)) return *value;
    const std::string& name = key.name;
    // "output:1" reads latch 1, while "output:2" or a bare "output" is refused by index_of.
    if (name == "output") return output_[index_of(key, 2)];
    if (key.index) return CardModel::get(key_text);
    if (name == "firmware_type") return firmware_type_;
    if (name == "firmware_version") return firmware_version_;
    if (name == "clock_scale") return clock_.scale();
    if (name == "manual_clock") return clock_.manual();
    if (name == "card_time_us") return clock_.now_us();
    if (const auto value = uart_.get(name)) return *value;
    if (const auto value = timer_irq_.get(name)) return *value;
    if (const auto value = stall_.get(name)) return *value;
    return CardModel::get(key_text);
}

// Returns true when the UART or one of the clock options took the option, so the caller can try
// the card's own options next.
bool MrkCard::apply_shared_option(const std::string& name, const std::string& text) {
    if (uart_.apply_option(name, text)) return true;
    if (name == "clock_scale") clock_.set_scale(number_option(text, name));
    else if (name == "manual_clock") clock_.set_manual(number_option(text, name));
    else return false;
    return true;
}

void MrkCard::refuse_option(const std::string& name) const {
    refuse(ZK_SIM_REFUSED, "unknown option '%s' of model %s", name.c_str(), model_name_);
}

unsigned MrkCard::index_of(const ModelKey& key, unsigned count) const {
    const char* text = key.index ? key.index->c_str() : "";
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    // An empty index, trailing characters such as "1x", or a value outside 0 to count-1 are all
    // refused.
    if (!*text || *end != '\0' || value < 0 || value >= long(count))
        refuse(ZK_SIM_REFUSED, "key %s needs an index from 0 to %u, e.g. %s:0", key.name.c_str(), count - 1,
               key.name.c_str());
    return unsigned(value);
}

double MrkCard::number_option(const std::string& text, const std::string& name) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0')
        refuse(ZK_SIM_REFUSED, "option %s: '%s' is not a number", name.c_str(), text.c_str());
    return value;
}

uint8_t MrkCard::byte_value(double value, const char* name) {
    // The negated test also refuses NaN, and fractions such as 3.5 are refused rather than cut
    // down.
    if (!(value >= 0 && value <= 255 && value == std::floor(value)))
        refuse(ZK_SIM_REFUSED, "%s is a byte, not %g", name, value);
    return uint8_t(value);
}

uint64_t MrkCard::count_value(double value, const char* name) {
    // Whole numbers a double holds exactly.
    if (!(value >= 0 && value <= 9007199254740992.0 && value == std::floor(value)))
        refuse(ZK_SIM_REFUSED, "%s is a whole number of pulses, not %g", name, value);
    return uint64_t(value);
}

std::string MrkCard::default_text(const char* card_name, unsigned type, unsigned version) {
    char firmware[32];
    std::snprintf(firmware, sizeof firmware, "FW %u.%u", type, version);
    char lines[McuUart::text_size + 1];
    // Type 3 and version 7 give "FW 3.7" padded to 16 characters; a card name longer than 16
    // characters is cut.
    std::snprintf(lines, sizeof lines, "%-16.16s%-16.16s%-16s%-16s", card_name, firmware, "SN 00000001",
                  "VIRTUAL CARD");
    return lines; // the last two lines are blank: the microcontroller pads with spaces
}

void MrkCard::refuse_read_only(const ModelKey& key) {
    refuse(ZK_SIM_REFUSED, "key %s can only be read", key.name.c_str());
}

} // namespace sim
