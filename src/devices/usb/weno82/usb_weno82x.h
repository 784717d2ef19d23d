#pragma once
// The WENO-82 modules: 8 or 16 analog inputs in six ranges, two 16-bit
// counters, a 2-bit digital input port and a 1-bit digital output port, on
// one D2XX interface spoken to with the KX1 protocol.
#include <atomic>
#include <memory>

#include "devices/usb/weno82/kx1_protocol.h"
#include "devices/usb/usb_device.h"
#include "devices/usb/weno82/weno82_sequence.h"

// Parameters.
constexpr int weno82_init_mode_parameter = 0;      // non-zero: the alias's delays apply at open
constexpr int weno82_di_parameter = 14;            // every record carries the digital inputs
// 71 + r: the settling delay of range r (core/settling_delay.h); no multiplexer delay.

class UsbWeno82x : public UsbDevice {
public:
    UsbWeno82x();
    // A copy of a found module talks to the same interface with a protocol of its own.
    UsbWeno82x(const UsbWeno82x& other);

    void identify() override;
    // The interface is listed and no process holds it open.
    bool is_available() override;
    // Parameter 0, and 71-76 when 0 is non-zero; Error 9 when the alias lacks
    // one of them, Error 11 for a delay outside 0-127 (nothing is copied then).
    void load_configured_parameters() override;
    void open() override;
    void close() override;
    std::string info_text() override;
    // Delays 71..76 outside 0..127 are Error 11.
    void check_parameter(int id, double num) const override;
    // The scan items' inputs, counters and ports, no more entries than item
    // 2010 (more would overwrite the record's other fields); a counter's
    // setting is 16 bits.
    std::optional<ChannelRules> channel_rules() const override;
    // The rate the module's timer runs at for the clamped frequency, so that
    // the returned value programs the same timer.
    double clamp_sampling_frequency(double frequency, std::span<const ChannelEntry> list) override;
    void config_scan_counter(zk_u32, zk_u32) override {}
    // During a timed acquisition from the stream: Error 100 unless the run's
    // records carry the inputs and the first of them has come.
    void get_di(zk_u32 port, zk_u32 count, zk_u32* values) override;
    void set_do(zk_u32 port, zk_u32 count, const zk_u32* values) override;
    void prepare_acquisition() override;
    // Ends the run with Error 900 "continuous data timeout" when no record
    // comes for the interface's read time-out beyond the record period.
    void acquisition_body() override;
    void start_acquisition(zk_u32 mode) override;

    virtual std::unique_ptr<Kx1Protocol> create_protocol() const;
    // Null in a prototype.
    Kx1Protocol* protocol() const { return protocol_.get(); }

protected:
    // Not while the stream runs: a reply would be read out of the records.
    SingleReadings single_readings() const override { return SingleReadings::not_while_streaming; }
    void read_single(const SingleReading& reading, zk_u32* values, zk_u32 count) override;
    // The record has no place for more analog entries (Error 109).
    void check_channel_list(std::span<const ChannelEntry> list) const override;

private:
    Kx1Protocol& kx1() const;
    const Kx1RecordLayout& record_layout() const;
    Weno82Sampling sampling() const;
    double clamped_frequency(double frequency, std::span<const ChannelEntry> list) const;
    // The module's single record as a slot.
    std::vector<uint16_t> single_record();
    bool di_in_records() const;

    std::unique_ptr<Kx1Protocol> protocol_;
    // The first digital-input byte of the last streamed record; no_di_yet
    // until the run's first record that carries the inputs.
    static constexpr int no_di_yet = -1;
    std::atomic<int> last_di{no_di_yet};
    // Whether this run's records carry the digital inputs (parameter 14 at
    // the start, not as it is now); callers read it while the run starts.
    std::atomic<bool> stream_di_{false};
    // The run's record period, by its timer; set before the thread starts.
    int64_t record_period_us_ = 0;
};

// 8 inputs, 10 channels per sequence.
class UsbWeno8257x : public UsbWeno82x {
public:
    UsbWeno8257x();
};

// 16 inputs, 18 channels per sequence.
class UsbWeno8283cx : public UsbWeno82x {
public:
    UsbWeno8283cx();
};
