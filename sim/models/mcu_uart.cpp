/*
 * Simulates one UART channel of a card, register by register, together with a microcontroller on
 * the far end of its serial line. The host's writes go through write; a transmitted byte reaches
 * the microcontroller only when the registers hold the exact set-up state. On seeing the request
 * "{0000}", the microcontroller prepares a reply holding the hex digits of its text. Reply bytes
 * enter the 128-byte receive FIFO only when run_until is called with a time at or past their
 * arrival. Each byte takes byte_time_ns_ to arrive, and the reply pauses whenever automatic RTS
 * flow control holds the line. Time is passed in by the caller as nanoseconds; the model never
 * reads a clock itself.
 */
#include "models/mcu_uart.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "refusal.h"
#include "zorek_sim/control.h"

namespace sim {

namespace {

// Registers, register u at offset 4u.
constexpr unsigned rbr_thr_dll = 0;
// Registers are selected by offset / 4, so each one takes a 4-byte step and the low two bits of
// the offset are ignored.
constexpr unsigned ier_dlm = 1;
constexpr unsigned fcr_isr_efr = 2;
constexpr unsigned lcr_register = 3;
constexpr unsigned mcr_register = 4;
constexpr unsigned lsr_icr = 5;
constexpr unsigned msr_register = 6;
constexpr unsigned spr_register = 7;

// Indexed registers that ICR writes, chosen by SPR.
constexpr uint8_t acr_index = 0x00;
// FCL and FCH are the receive levels at which automatic RTS is released and held.
constexpr uint8_t fcl_index = 0x06;
constexpr uint8_t fch_index = 0x07;
constexpr uint8_t csr_index = 0x0C;
constexpr uint8_t csr_reset = 0x00; // the only value of CSR that does anything

// Bits.
constexpr uint8_t lcr_divisor_access = 0x80;
// Only this exact LCR value exposes EFR at register 2; any other value shows FCR for writes and
// the interrupt status for reads.
constexpr uint8_t lcr_enhanced_access = 0xBF; // the whole value, not a bit
constexpr uint8_t lsr_data_ready = 0x01;
constexpr uint8_t lsr_overrun = 0x02;
constexpr uint8_t lsr_thr_empty = 0x20;
constexpr uint8_t lsr_transmitter_empty = 0x40;
constexpr uint8_t isr_nothing_pending = 0x01;
constexpr uint8_t fcr_fifos_on = 0x01;
constexpr uint8_t fcr_clear_rx = 0x02;
constexpr uint8_t efr_auto_rts = 0x40;
constexpr uint8_t mcr_rts = 0x02;

// The state the card's set-up sequence leaves; the only one the
// microcontroller understands.
constexpr uint8_t setup_dll = 2, setup_dlm = 0, setup_lcr = 0x03, setup_efr = 0x50, setup_acr = 0x20,
                  setup_fcl = 60, setup_fch = 120, setup_mcr = mcr_rts;

// Once the FIFO holds this many bytes, every further received byte is lost and sets the overrun
// flag.
constexpr size_t rx_fifo_size = 128;
constexpr uint8_t stale_byte = 0x55;

// The microcontroller's protocol.
constexpr std::string_view request = "{0000}";
// The reply is the head, then two hex digits per character of the text, then the tail.
constexpr std::string_view reply_head = "{00";
constexpr std::string_view reply_tail = "00}";
constexpr size_t reply_size = 198;
// This fixes text_size so that a full reply is always exactly reply_size bytes; with 3-byte ends,
// the text is 96 characters.
static_assert(reply_head.size() + 2 * McuUart::text_size + reply_tail.size() == reply_size);
constexpr char hex_digits[] = "0123456789ABCDEF";

constexpr double microsecond_ns = 1000.0;

int64_t nanoseconds_of(double microseconds, const char* name) {
    if (!std::isfinite(microseconds) || microseconds < 0 || microseconds > 1e12)
        refuse(ZK_SIM_REFUSED, "%s is a time in microseconds, finite and not negative, not %g", name, microseconds);
    return int64_t(std::llround(microseconds * microsecond_ns));
}

// The keys that are flags accept exactly 0 or 1.
bool flag_of(double value, const char* name) {
    if (value != 0 && value != 1) refuse(ZK_SIM_REFUSED, "%s is 0 or 1, not %g", name, value);
    return value != 0;
}

// Refuses values that are not whole, as well as those outside low..high. The negated test also
// refuses NaN.
int integer_in(double value, int low, int high, const char* name) {
    if (!(value >= low && value <= high && value == std::floor(value)))
        refuse(ZK_SIM_REFUSED, "%s is a whole number from %d to %d, not %g", name, low, high, value);
    return int(value);
}

} // namespace

// The default text goes through the same checks and padding as the option does.
McuUart::McuUart(const std::string& default_text) { apply_option("mcu_text", default_text); }

// Returns false for any other option name, so the caller can handle that name itself.
bool McuUart::apply_option(const std::string& name, const std::string& text) {
    if (name != "mcu_text") return false;
    // Texts that are too long are refused, not cut.
    if (text.size() > text_size)
        refuse(ZK_SIM_REFUSED, "option mcu_text: %zu characters, at most %zu", text.size(), text_size);
    for (const char c : text)
        if (c < 0x20 || c > 0x7E)
            refuse(ZK_SIM_REFUSED, "option mcu_text: character 0x%02X is not printable ASCII (0x20..0x7E)",
                   unsigned(uint8_t(c)));
    // A short text is padded with spaces, so the reply is always full length.
    text_ = text;
    text_.resize(text_size, ' ');
    return true;
}

// Reads have side effects: reading register 0 pops the FIFO, and reading the line status clears
// the overrun flag.
uint8_t McuUart::read8(uint32_t offset, int64_t now_ns) {
    switch (offset / 4) {
    // With the divisor-latch bit set, register 0 reads the divisor instead of the FIFO.
    case rbr_thr_dll:
        return (lcr_ & lcr_divisor_access) ? dll_ : pop_received(now_ns);
    case ier_dlm:
        return (lcr_ & lcr_divisor_access) ? dlm_ : ier_;
    case fcr_isr_efr:
        // FCR cannot be read: the address reads the interrupt status.
        return lcr_ == lcr_enhanced_access ? efr_ : isr_nothing_pending;
    case lcr_register:
        return lcr_;
    case mcr_register:
        return mcr_;
    // A read at this offset gives the line status; a write goes to the indexed register chosen by
    // SPR.
    case lsr_icr:
        return line_status(now_ns);
    case msr_register:
        return 0; // no modem lines are wired
    case spr_register:
        return spr_;
    default:
        return 0;
    }
}

// Writes that can release RTS end in resume_if_allowed, so a reply held back by flow control
// restarts at once.
void McuUart::write(uint32_t offset, uint8_t byte, int64_t now_ns) {
    switch (offset / 4) {
    case rbr_thr_dll:
        if (lcr_ & lcr_divisor_access) dll_ = byte;
        else transmit(byte, now_ns);
        return;
    case ier_dlm:
        if (lcr_ & lcr_divisor_access) dlm_ = byte;
        else ier_ = byte;
        return;
    // Which register this write reaches depends on LCR at the moment of the write.
    case fcr_isr_efr:
        if (lcr_ == lcr_enhanced_access) {
            efr_ = byte;
            if (!(efr_ & efr_auto_rts)) rts_held_ = false; // RTS follows MCR alone again
        } else {
            fcr_ = byte;
            // Clearing the receive FIFO also releases any RTS hold, because the level it was held
            // at is gone.
            if (byte & fcr_clear_rx) {
                rx_.clear();
                rts_held_ = false;
            }
        }
        // Runs after both EFR and FCR writes, since either can lift the RTS hold.
        resume_if_allowed(now_ns);
        return;
    case lcr_register:
        lcr_ = byte;
        return;
    case mcr_register:
        mcr_ = byte;
        resume_if_allowed(now_ns);
        return;
    case lsr_icr:
        write_indexed(byte, now_ns);
        return;
    case msr_register:
        return; // read only
    case spr_register:
        spr_ = byte;
        return;
    default:
        return;
    }
}

// SPR must be loaded with the index before the value is written through ICR; indexes that are not
// handled are ignored.
void McuUart::write_indexed(uint8_t byte, int64_t now_ns) {
    switch (spr_) {
    case acr_index:
        acr_ = byte;
        return;
    // The low level takes effect at once: if the FIFO is already at or below the new level, RTS is
    // released.
    case fcl_index:
        fcl_ = byte;
        // A lower level may already be reached.
        if (rts_held_ && rx_.size() <= fcl_) rts_held_ = false;
        resume_if_allowed(now_ns);
        return;
    case fch_index:
        fch_ = byte;
        return;
    // Only the value csr_reset acts; any other value written to CSR is ignored.
    case csr_index:
        if (byte == csr_reset) reset_channel();
        return;
    default:
        return; // indexed registers that play no part here
    }
}

// Clears every register and the state of the link, but keeps the test settings, the text and the
// counters rx_lost_ and requests_. A reply in progress is dropped.
void McuUart::reset_channel() {
    dll_ = dlm_ = ier_ = fcr_ = lcr_ = mcr_ = spr_ = 0;
    efr_ = acr_ = fcl_ = fch_ = 0;
    tx_free_ns_ = 0;
    rx_.clear();
    last_rx_ = 0;
    overrun_ = false;
    rts_held_ = false;
    // The card resets the microcontroller's side of the link with the channel.
    parsed_.clear();
    replying_ = false;
    next_arrival_ns_.reset();
}

// Any mismatch garbles the transmitted bytes, which is what tests of a wrong set-up rely on.
bool McuUart::in_setup_state() const {
    return dll_ == setup_dll && dlm_ == setup_dlm && lcr_ == setup_lcr && (fcr_ & fcr_fifos_on) &&
           efr_ == setup_efr && acr_ == setup_acr && fcl_ == setup_fcl && fch_ == setup_fch && mcr_ == setup_mcr;
}

// Both transmit-empty bits come on once the last queued byte has finished leaving, and never while
// the transmitter is set to be stuck.
uint8_t McuUart::line_status(int64_t now_ns) {
    uint8_t status = 0;
    if (!rx_.empty()) status |= lsr_data_ready;
    if (overrun_) status |= lsr_overrun;
    if (!thr_never_empty_ && now_ns >= tx_free_ns_) status |= lsr_thr_empty | lsr_transmitter_empty;
    overrun_ = false; // reading the status clears the error bit
    return status;
}

// Returns without waiting. The line status shows when the byte has gone.
void McuUart::transmit(uint8_t byte, int64_t now_ns) {
    if (thr_never_empty_) return; // the transmitter is stuck: nothing leaves
    // Bytes still on the line go first (the transmit FIFO).
    tx_free_ns_ = std::max(now_ns, tx_free_ns_) + byte_time_ns_;
    // The wrong speed or frame garbles the byte: the microcontroller never sees it.
    if (in_setup_state()) microcontroller_receives(byte, tx_free_ns_);
}

// The byte is seen when it has finished arriving, which is time_ns. A byte that breaks the request
// resets the parser; a '{' always starts it afresh.
void McuUart::microcontroller_receives(uint8_t byte, int64_t time_ns) {
    if (byte == uint8_t(request[0])) parsed_.assign(1, char(byte));
    else if (!parsed_.empty() && byte == uint8_t(request[parsed_.size()])) parsed_ += char(byte);
    else parsed_.clear();
    // Bytes outside a complete request are ignored.
    if (parsed_ != request) return;
    parsed_.clear();
    // A request is counted even when no reply follows: while silent, while a reply is running, or
    // with stop_after 0.
    ++requests_;
    if (silent_ || replying_ || stop_after_ == 0) return;
    // Example: the text character 'A' becomes the two bytes "41".
    reply_.assign(reply_head);
    for (const char c : text_) {
        reply_ += hex_digits[uint8_t(c) >> 4];
        reply_ += hex_digits[uint8_t(c) & 0x0F];
    }
    reply_ += reply_tail;
    replying_ = true;
    next_index_ = 0;
    // The first byte waits the latency, plus the pause when pause_before_ is 0.
    next_arrival_ns_ = time_ns + latency_ns_ + extra_pause_ns(0);
}

// Delivers, in order, every reply byte due by target_ns. Several bytes can come out of one call
// when the caller has let time run on.
void McuUart::run_until(int64_t target_ns) {
    while (replying_ && next_arrival_ns_ && *next_arrival_ns_ <= target_ns) {
        const int64_t arrival = *next_arrival_ns_;
        const int index = int(next_index_);
        // When the index matches, mcu_replace_value is substituted for the true reply byte.
        receive(index == replace_index_ ? replace_value_ : uint8_t(reply_[next_index_]));
        ++next_index_;
        // With stop_after_ set to 10, only the first 10 bytes are sent. At -1 the whole reply is
        // sent.
        if (next_index_ == reply_size || (stop_after_ >= 0 && int(next_index_) >= stop_after_)) {
            replying_ = false;
            next_arrival_ns_.reset();
            return;
        }
        // The next byte starts at once unless RTS is down then.
        if (may_send()) next_arrival_ns_ = arrival + byte_time_ns_ + extra_pause_ns(next_index_);
        else next_arrival_ns_.reset();
    }
}

// Reading an empty FIFO repeats the last byte read, which is 0 after a reset.
uint8_t McuUart::pop_received(int64_t now_ns) {
    if (rx_.empty()) return last_rx_;
    last_rx_ = rx_.front();
    rx_.pop_front();
    // Popping down to FCL lets the held reply continue. Example with the set-up levels: RTS is
    // held at 120 bytes and released at 60.
    if (rts_held_ && rx_.size() <= fcl_) {
        rts_held_ = false;
        resume_if_allowed(now_ns);
    }
    return last_rx_;
}

// Reply bytes and stale bytes both enter the FIFO here.
void McuUart::receive(uint8_t byte) {
    // The lost byte is counted, and the error shows once in the next line status read.
    if (rx_.size() >= rx_fifo_size) {
        ++rx_lost_;
        overrun_ = true;
        return;
    }
    rx_.push_back(byte);
    // With automatic RTS on, reaching FCH bytes holds RTS until pop_received drains the FIFO down
    // to FCL.
    if ((efr_ & efr_auto_rts) && rx_.size() >= fch_) rts_held_ = true;
}

// RTS is up only when MCR asks for it and automatic flow control is not holding it.
bool McuUart::rts_asserted() const { return (mcr_ & mcr_rts) && !rts_held_; }

// The flow_control_ignored test setting makes the microcontroller send whatever the state of RTS.
bool McuUart::may_send() const { return flow_control_ignored_ || rts_asserted(); }

// The extra pause applies only before the one byte at index pause_before_; -1 never matches.
int64_t McuUart::extra_pause_ns(size_t index) const { return int(index) == pause_before_ ? pause_ns_ : 0; }

// A sender held by RTS starts its next byte now.
void McuUart::resume_if_allowed(int64_t now_ns) {
    // Only a reply that is stopped is restarted, and its next byte is timed from now, not from the
    // previous arrival.
    if (replying_ && !next_arrival_ns_ && may_send())
        next_arrival_ns_ = now_ns + byte_time_ns_ + extra_pause_ns(next_index_);
}

// Returns false for keys it does not know, so the caller can handle them. Read-only keys are
// refused, not passed on.
bool McuUart::set(std::string_view key, double value, int64_t now_ns) {
    if (key == "mcu_latency_us") {
        latency_ns_ = nanoseconds_of(value, "mcu_latency_us");
    } else if (key == "byte_time_us") {
        byte_time_ns_ = nanoseconds_of(value, "byte_time_us");
    } else if (key == "mcu_silent") {
        silent_ = flag_of(value, "mcu_silent");
    } else if (key == "mcu_stop_after") {
        stop_after_ = integer_in(value, -1, int(reply_size), "mcu_stop_after");
    } else if (key == "mcu_pause_before") {
        pause_before_ = integer_in(value, -1, int(reply_size) - 1, "mcu_pause_before");
    } else if (key == "mcu_pause_us") {
        pause_ns_ = nanoseconds_of(value, "mcu_pause_us");
    } else if (key == "mcu_replace_index") {
        replace_index_ = integer_in(value, -1, int(reply_size) - 1, "mcu_replace_index");
    } else if (key == "mcu_replace_value") {
        replace_value_ = uint8_t(integer_in(value, 0, 255, "mcu_replace_value"));
    } else if (key == "thr_never_empty") {
        thr_never_empty_ = flag_of(value, "thr_never_empty");
    } else if (key == "flow_control_ignored") {
        flow_control_ignored_ = flag_of(value, "flow_control_ignored");
        resume_if_allowed(now_ns);
    } else if (key == "stale_rx") {
        // The stale bytes go through receive, so more than 128 overflow and count as lost, and
        // they can hold RTS as well.
        const int count = integer_in(value, 0, 65535, "stale_rx");
        for (int i = 0; i < count; ++i) receive(stale_byte);
    } else if (key == "rx_level" || key == "rx_lost" || key == "mcu_requests" || key == "uart_setup_ok") {
        // These are results of the simulation and cannot be set.
        refuse(ZK_SIM_REFUSED, "key %.*s can only be read", int(key.size()), key.data());
    } else {
        return false;
    }
    return true;
}

// Flags and indexes come back as 0 or 1 and as plain numbers; times come back in microseconds.
std::optional<double> McuUart::get(std::string_view key) const {
    if (key == "mcu_latency_us") return double(latency_ns_) / microsecond_ns;
    if (key == "byte_time_us") return double(byte_time_ns_) / microsecond_ns;
    if (key == "mcu_silent") return silent_;
    if (key == "mcu_stop_after") return stop_after_;
    if (key == "mcu_pause_before") return pause_before_;
    if (key == "mcu_pause_us") return double(pause_ns_) / microsecond_ns;
    if (key == "mcu_replace_index") return replace_index_;
    if (key == "mcu_replace_value") return replace_value_;
    if (key == "thr_never_empty") return thr_never_empty_;
    if (key == "flow_control_ignored") return flow_control_ignored_;
    // The number of bytes the FIFO holds right now.
    if (key == "rx_level") return double(rx_.size());
    if (key == "rx_lost") return double(rx_lost_);
    if (key == "mcu_requests") return double(requests_);
    if (key == "uart_setup_ok") return in_setup_state();
    // stale_rx is an action, not a value, so there is nothing to read.
    if (key == "stale_rx") refuse(ZK_SIM_REFUSED, "key stale_rx can only be set");
    // An unknown key gives no value, leaving the caller to answer for it.
    return std::nullopt;
}

} // namespace sim
