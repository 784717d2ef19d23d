#pragma once
// The request/reply protocol of the WENO-82 modules over one interface, and
// the record stream a started module sends. Every operation holds the
// protocol's lock for its whole exchange, so the acquisition thread and the
// caller's threads never interleave requests and replies.
#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "devices/usb/io_interface.h"
#include "devices/usb/weno82/kx1_packet.h"
#include "devices/usb/usb_interface.h"

using Kx1Identity = std::array<uint8_t, kx1_identity_size>;
using Kx1Config8 = std::array<uint8_t, kx1_layout_8.size>;
using Kx1Config16 = std::array<uint8_t, kx1_layout_16.size>;
using Kx1Config16Words = std::array<uint16_t, kx1_layout_16.size / 2>;
using Kx1Record8 = std::array<uint8_t, kx1_layout_8.single_record_size>;
using Kx1Record16 = std::array<uint8_t, kx1_layout_16.single_record_size>;

// What one read of the record stream took.
struct Kx1StreamRead {
    size_t records = 0; // whole records, in the slots
    // Records after these may have been lost: none may follow them.
    bool gap = false;
};

class Kx1Protocol {
public:
    // eight_channel selects the 8-position record (else the 16-position one)
    // for start and the continuous reads.
    Kx1Protocol(IOInterface* io, UsbInterface interface, bool eight_channel = true);
    Kx1Protocol(const Kx1Protocol&) = delete;
    Kx1Protocol& operator=(const Kx1Protocol&) = delete;
    virtual ~Kx1Protocol() = default;

    virtual Kx1Identity read_identity();
    // Reads the configuration back and starts the stream. Error 900
    // "invalid_cfg_data", with nothing started, when the read-back cannot be
    // streamed or differs from the record this protocol uploaded in its count
    // or presence flags.
    virtual void start();
    // Ends the stream and drains the interface.
    virtual void stop();
    // The module status (kx1_status_...).
    virtual uint32_t read_4();
    virtual void write_4(uint32_t value);
    virtual Kx1Config8 read_config_8();
    virtual void write_config_8(const Kx1Config8& record);
    virtual Kx1Config16 read_config_16();
    virtual void write_config_16(const Kx1Config16Words& record);
    // An encoded configuration record, through the write of this protocol's width.
    void write_config(const std::vector<uint8_t>& encoded);
    virtual Kx1Record16 read_record_16();
    virtual Kx1Record8 read_record_8();
    // Whole records waiting, at most max_records, into slots of
    // kx1_layout_16.slot_words (kx1_layout_8.slot_words) words; none without
    // reading when less than one record waits. A gap after them when the
    // host's queue was left without room for another record, or when the
    // read came short or D2XX failed: the whole records read before are kept.
    virtual Kx1StreamRead read_continuous_16(size_t max_records, uint16_t* slots);
    virtual Kx1StreamRead read_continuous_8(size_t max_records, uint16_t* slots);
    // One whole record into a slot of this protocol's width, waiting for it up
    // to the interface's read time-out (other requests wait meanwhile); Error
    // 900 "continuous data timeout" when it does not come (the queue stayed
    // empty: nothing was lost there). A gap as for the reads above. None
    // when not started.
    virtual Kx1StreamRead await_continuous(uint16_t* slot);
    // Sets digital output port a to b.
    virtual void write_92(uint8_t a, uint8_t b);
    // Sets counter a to b.
    virtual void write_93(uint8_t a, uint16_t b);

    // Sends request and reads a reply of n payload nibbles, unpacked into
    // n / 2 bytes of reply; returns the command. A failed exchange drains the
    // interface before its error leaves, so a late reply cannot shift the next.
    uint8_t simple_request(const std::vector<uint8_t>& request, uint8_t* reply, size_t n);
    // Ends a continuous acquisition: stop, then the status. With an error in
    // flight failures are ignored (that error goes on); otherwise a failure
    // is Error 900 "cmd_stop_timer" and a module overflow "buffer_overflow".
    void finish_acquisition(bool error_in_flight);

    const UsbInterface& usb_interface() const { return interface_; }
    bool eight_channel;

private:
    // Writes request and reads 5 + n reply bytes; returns the payload as it came.
    std::vector<uint8_t> exchange(const std::vector<uint8_t>& request, size_t n);
    void write_packet(const std::vector<uint8_t>& packet);
    void upload(const std::vector<uint8_t>& record);
    // The stream shape of a read-back record, checked against the upload.
    Kx1StreamShape checked_shape(const uint8_t* read_back, const Kx1RecordLayout& layout) const;
    Kx1StreamRead read_continuous(const Kx1RecordLayout& layout, size_t max_records, uint16_t* slots);
    // Reads records whole records of the stream into slots; with waited, the
    // first transfer waits for its bytes and a short one is the time-out.
    Kx1StreamRead take_records(const Kx1RecordLayout& layout, size_t records, uint16_t* slots, bool waited);
    // Stream bytes in transfers D2XX takes, up to count; fewer when one came
    // short or failed (failed set).
    size_t read_stream(uint8_t* bytes, size_t count, bool& failed);
    const Kx1RecordLayout& layout() const { return eight_channel ? kx1_layout_8 : kx1_layout_16; }

    IOInterface* io_;
    UsbInterface interface_;
    std::recursive_mutex lock_;
    Kx1Config8 config_8_{};   // read back by the last start (8 positions)
    Kx1Config16 config_16_{}; // the same for 16 positions
    Kx1StreamShape shape_;    // of the read-back record
    std::optional<std::vector<uint8_t>> uploaded_; // the last record written
    std::vector<uint8_t> stream_bytes_;
};
