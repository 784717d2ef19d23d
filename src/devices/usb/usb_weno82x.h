#pragma once
// The WENO-82 modules: 8 or 16 analog inputs in six ranges, two 16-bit
// counters, a 2-bit digital input port and a 1-bit digital output port, on
// one D2XX interface spoken to with the KX1 protocol.
#include <atomic>
#include <memory>
#include <optional>

#include "devices/usb/kx1_protocol.h"
#include "devices/usb/usb_device.h"
#include "devices/usb/weno82_sequence.h"

// Parameters.
constexpr int weno82_init_mode_parameter = 0;      // non-zero: the alias's delays apply at open
constexpr int weno82_di_parameter = 14;            // every record carries the digital inputs
constexpr int weno82_first_delay_parameter = 71;   // settling delay of range 0 .. 76 of range 5
constexpr double weno82_largest_delay_us = 127;

// Information items the family reads back.
constexpr int weno82_di_ports_info = 1301;
constexpr int weno82_do_ports_info = 1701;
constexpr int weno82_min_frequency_info = 2002;
constexpr int weno82_sequence_channels_info = 2010;
constexpr int weno82_inputs_info = 2101;
constexpr int weno82_ranges_info = 2110;
constexpr int weno82_counters_info = 2201;
constexpr int weno82_ports_info = 2301;

class UsbWeno82x : public UsbDevice {
public:
    UsbWeno82x();
    // A copy of a found module talks to the same interface with a protocol of its own.
    UsbWeno82x(const UsbWeno82x& other);
    ~UsbWeno82x() override;

    void identify() override;
    // The interface is listed and no process holds it open.
    bool is_available() override;
    // Parameter 0, and 71-76 when 0 is non-zero; Error 9 when the alias lacks
    // one of them, Error 11 for a delay outside 0-127 (nothing is copied then).
    void load_configured_parameters() override;
    void open() override;
    void close() override;
    std::string info_text() override;
    void set_parameter(int id, double num, const char* text, int type) override;
    void configure_channel(zk_u32 param0, zk_u32 param1, zk_u32 index, int count) override;
    void set_sampling_frequency(double* frequency) override;
    void config_scan_counter(zk_u32, zk_u32) override {}
    void get_di(zk_u32 port, zk_u32 count, zk_u32* values) override;
    void set_do(zk_u32 port, zk_u32 count, const zk_u32* values) override;
    void single_acquisition(zk_u32* values, zk_u32 count) override;
    void prepare_acquisition() override;
    void acquisition_body() override;
    void start_acquisition(zk_u32 mode) override;
    // The base stop, then the error that ended this run's acquisition thread.
    void stop_acquisition() override;

    virtual std::unique_ptr<Kx1Protocol> create_protocol() const;
    // Null in a prototype.
    Kx1Protocol* protocol() const { return protocol_.get(); }

protected:
    double info_number(int id) const;

private:
    Kx1Protocol& kx1() const;
    const Kx1RecordLayout& record_layout() const;
    std::span<const ChannelEntry> channel_list() const { return {channels.data(), static_cast<size_t>(channel_count)}; }
    Weno82Sampling sampling() const;
    double clamped_frequency(double frequency) const;
    // The module's single record as a slot.
    std::vector<uint16_t> single_record();
    bool di_in_records() const;

    std::unique_ptr<Kx1Protocol> protocol_;
    // The first digital-input byte of the last streamed record.
    std::atomic<uint8_t> last_di{0};
    // Whether this run's records carry the digital inputs; set before the thread starts.
    bool stream_di_ = false;
    // What ended this run's acquisition thread; written by it, read after it is joined.
    std::optional<Error> run_failure_;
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
