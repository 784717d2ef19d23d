#pragma once
// The request/reply protocol of the WENO-9 modules on their control
// interface: register reads and writes and the identification. Every
// operation holds the protocol's lock for its whole exchange, so the caller's
// threads and the module's own threads never interleave packets, and a failed
// exchange purges the interface before its error leaves, and a reply whose
// packet number is not the request's is discarded, so a late or partial reply
// never answers the next request.
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "devices/usb/io_interface.h"
#include "devices/usb/weno9/kx4_packet.h"
#include "devices/usb/usb_interface.h"

struct Kx4Identity {
    Kx4Information information{};
    std::string text; // 128 characters once a text came
};

class Kx4Protocol {
public:
    Kx4Protocol(IOInterface* io, UsbInterface interface);
    Kx4Protocol(const Kx4Protocol&) = delete;
    Kx4Protocol& operator=(const Kx4Protocol&) = delete;
    virtual ~Kx4Protocol() = default;

    // Requests the information block (which sets max_send) and then the text;
    // returns both as held afterwards.
    virtual Kx4Identity identify();
    // Reads output.size() bytes (1 to 16) from the register address.
    virtual void read_memory(uint8_t address, std::span<uint8_t> output);
    // Writes data (1 to 16 bytes) to the register address.
    virtual void write_memory(uint8_t address, std::span<const uint8_t> data);
    // The status register.
    virtual uint8_t read_status();
    // Latches both counters and reads them, each masked to its 24 bits.
    virtual std::array<uint32_t, 2> read_counters();

    // How long one reply may take in all (1 s unless set).
    void set_receive_timeout(std::chrono::steady_clock::duration timeout);
    // The largest request the module accepts, from the last information block.
    size_t max_send() const;
    Kx4Identity identity() const;
    const UsbInterface& usb_interface() const { return interface_; }

private:
    // Assembles a request through assemble(packet number), sends it, reads
    // and checks the reply and hands it to decode; purges the interface when
    // any of it fails. A reply under another packet number is discarded and
    // the wait goes on until the time-out.
    template <class Assemble, class Decode>
    void exchange(Assemble&& assemble, Decode&& decode);
    void send_buffer();
    // One reply into received_; Error 901 "recv_packet timeout" at deadline.
    void recv_packet(std::chrono::steady_clock::time_point deadline);

    IOInterface* io_;
    UsbInterface interface_;
    std::chrono::steady_clock::duration receive_timeout_ = std::chrono::seconds(1);
    mutable std::recursive_mutex lock_;
    uint8_t last_type_ = 0; // of the last request's micropacket
    Kx4Identity identity_;
    std::vector<uint8_t> received_; // the last reply
    Kx4Request request_;            // empty between exchanges
    unsigned sequence_ = 0;         // wraps; the wire carries its low nibble
};
