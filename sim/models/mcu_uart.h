#pragma once
// The OX16C950 UART channel of the OX952 counter cards and the card's
// microcontroller at its other end: a card model embeds one, passes it the
// accesses to its UART window and runs it up to each access's card time.
//
// Registers (register u at offset 4u of the UART window):
//   0   LCR bit 7 set: DLL; else RBR (read: pops the oldest received byte; an
//       empty FIFO gives the last byte again) / THR (write: sends the byte)
//   1   LCR bit 7 set: DLM; else IER (stored)
//   2   LCR = 0xBF: EFR (bit 6: automatic RTS); else FCR (write: bit 0 FIFOs
//       on, bit 1 empties the RX FIFO) / ISR (reads 0x01: nothing pending)
//   3   LCR; 4 MCR (bit 1: RTS); 6 MSR (reads 0); 7 SPR
//   5   LSR (read: bit 0 data waiting, bit 1 a byte was lost since the last
//       LSR read, bits 5 and 6 transmitter empty) / ICR (write: the indexed
//       register SPR selects: 0x00 ACR, 0x06 FCL, 0x07 FCH, 0x0C CSR; CSR := 0
//       resets the channel: registers, both directions, the FIFO, the
//       microcontroller's parser and any reply it is sending)
//
// Transmit: a THR write keeps LSR bits 5 and 6 clear for one byte time (after
// the bytes still on the line); the byte then reaches the microcontroller,
// but only when the channel was in the set-up state at the write: divisor 2,
// LCR 0x03, FIFOs on, EFR 0x50, ACR 0x20, FCL 60, FCH 120, MCR 0x02.
// Receive: a FIFO of 128 bytes. With automatic RTS the RTS line drops when the
// FIFO holds FCH bytes and returns when reads bring it down to FCL; without
// it RTS is MCR bit 1. A byte that finds the FIFO full is lost and counted.
//
// Microcontroller: "{0000}" is a request (other bytes are dropped; a request
// during a reply is counted and dropped). After the latency it sends 198
// bytes: "{00", the 96-character text as 192 upper-case hex digits, "00}".
// Byte 0 arrives latency after the request's last byte; each next byte one
// byte time after the one before, or one byte time after RTS returns when the
// line was down as it was due to start.
//
// Fixture option: mcu_text (up to 96 characters 0x20..0x7E, padded with
// spaces; six lines of 16; the card model gives the default).
//
// Keys (the card model passes them on):
//   mcu_latency_us          request to first reply byte (20000)        set, get
//   byte_time_us            one byte on the line (10)                  set, get
//   mcu_silent              1: requests get no reply                   set, get
//   mcu_stop_after          a reply stops after n bytes (-1: whole)    set, get
//   mcu_pause_before, mcu_pause_us   byte k arrives that much later (-1: none)  set, get
//   mcu_replace_index, mcu_replace_value  byte k is sent as this byte (-1: none) set, get
//   thr_never_empty         1: LSR bits 5 and 6 never set; nothing is sent  set, get
//   flow_control_ignored    1: the microcontroller sends whatever RTS says  set, get
//   stale_rx                n bytes 0x55 arrive in the RX FIFO now     set
//   rx_level                bytes in the RX FIFO                       get
//   rx_lost                 bytes lost to a full FIFO                  get
//   mcu_requests            well-formed requests the microcontroller saw  get
//   uart_setup_ok           1 while the registers are in the set-up state get
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace sim {

class McuUart {
public:
    static constexpr size_t text_size = 96; // six lines of 16

    // default_text: what the microcontroller tells unless the fixture says otherwise.
    explicit McuUart(const std::string& default_text);
    McuUart(const McuUart&) = delete;
    McuUart& operator=(const McuUart&) = delete;

    // A fixture option of the component; false for an option of another part.
    bool apply_option(const std::string& name, const std::string& text);

    uint8_t read8(uint32_t offset, int64_t now_ns);
    void write(uint32_t offset, uint8_t byte, int64_t now_ns);

    // Delivers every reply byte due up to card time target.
    void run_until(int64_t target_ns);

    // The component's keys; false (set) or none (get) for a key of another part.
    bool set(std::string_view key, double value, int64_t now_ns);
    std::optional<double> get(std::string_view key) const;

private:
    void write_indexed(uint8_t byte, int64_t now_ns);
    void reset_channel();
    bool in_setup_state() const;
    uint8_t line_status(int64_t now_ns);

    void transmit(uint8_t byte, int64_t now_ns);
    void microcontroller_receives(uint8_t byte, int64_t time_ns);
    uint8_t pop_received(int64_t now_ns);
    void receive(uint8_t byte);

    bool rts_asserted() const;
    bool may_send() const;
    int64_t extra_pause_ns(size_t index) const;
    void resume_if_allowed(int64_t now_ns);

    std::string text_; // text_size characters

    // Registers.
    uint8_t dll_ = 0, dlm_ = 0, ier_ = 0, fcr_ = 0, lcr_ = 0, mcr_ = 0, spr_ = 0;
    uint8_t efr_ = 0, acr_ = 0, fcl_ = 0, fch_ = 0;

    // Transmit side: the line is busy until tx_free_ns_.
    int64_t tx_free_ns_ = 0;

    // Receive side.
    std::deque<uint8_t> rx_;
    uint8_t last_rx_ = 0;
    bool overrun_ = false;
    bool rts_held_ = false; // automatic RTS holds the line down until the FIFO drains to FCL

    // The microcontroller.
    std::string parsed_;  // request bytes so far
    std::string reply_;   // being sent while replying_
    bool replying_ = false;
    size_t next_index_ = 0;
    std::optional<int64_t> next_arrival_ns_; // none while RTS holds the sender

    // Knobs.
    int64_t latency_ns_ = 20000000;
    int64_t byte_time_ns_ = 10000;
    bool silent_ = false;
    int stop_after_ = -1;
    int pause_before_ = -1;
    int64_t pause_ns_ = 0;
    int replace_index_ = -1;
    uint8_t replace_value_ = 0;
    bool thr_never_empty_ = false;
    bool flow_control_ignored_ = false;

    // Counts.
    uint64_t rx_lost_ = 0;
    uint64_t requests_ = 0;
};

} // namespace sim
