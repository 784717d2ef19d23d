#pragma once
// The WENO-9 modules: 4 analog inputs in four ranges at up to 800000 frames/s,
// a 4-bit input port and a 2-bit output port. A control interface speaks KX4
// (registers); a data interface streams 1040-byte blocks once started.
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/device_model.h"
#include "devices/usb/weno9/kx4_protocol.h"
#include "devices/usb/usb_device.h"

class UsbWeno9x : public UsbDevice {
public:
    UsbWeno9x();
    // A copy of a found module talks to the same interfaces with a protocol of its own.
    UsbWeno9x(const UsbWeno9x& other);
    ~UsbWeno9x() override;

    // Error 55 unless the module shows both its control and its data interface.
    void identify() override;
    // Both interfaces listed and held by no process.
    bool is_available() override;
    void open() override;
    void close() override;
    // The module's 128-character text as eight lines of 16.
    std::string info_text() override;
    // The scan items' inputs, each named once (Error 110 for a second entry).
    std::optional<ChannelRules> channel_rules() const override;
    // The rate of the divider the frequency gives.
    double clamp_sampling_frequency(double frequency, std::span<const ChannelEntry> list) override;
    void get_di(zk_u32 port, zk_u32 count, zk_u32* values) override;
    void set_do(zk_u32 port, zk_u32 count, const zk_u32* values) override;
    void prepare_acquisition() override;
    // Reads the stream in whole blocks, checks and de-interleaves them.
    void acquisition_body() override;
    // Two seconds of samples.
    int buffer_capacity() override;
    void start_acquisition(zk_u32 mode) override;
    // Also ends the drain of the hardware-only mode.
    void stop_acquisition_thread() override;
    // Stops the threads, then the module's stream, and reopens the data
    // interface, so the next run starts on an empty queue; afterwards it
    // throws what ended the run, else what failed while stopping.
    void stop_acquisition() override;

    // Null in a prototype.
    Kx4Protocol* protocol() const { return protocol_.get(); }

    // The module's own operations.
    void setup_ports();
    uint8_t read_status();
    std::array<uint32_t, 2> read_counters();
    void start_stream();
    void stop_stream();

protected:
    // Also while streaming (the control interface is the module's own).
    SingleReadings single_readings() const override { return SingleReadings::any_time; }
    void read_single(const SingleReading& reading, zk_u32* values, zk_u32 count) override;
    void check_channel_list(std::span<const ChannelEntry> list) const override;

private:
    Kx4Protocol& kx4() const;
    const UsbInterface& data_interface() const;
    void write_control(uint8_t address, uint8_t value);
    // The channel-list index of each input of the run's list, inputs
    // ascending: the order the stream delivers them in.
    std::vector<size_t> channel_order() const;
    void start_drain_thread();
    void join_drain_thread();
    void drain_body() noexcept;
    // The data interface after a stop whose reopen failed.
    void reopen_data_interface();

    std::unique_ptr<Kx4Protocol> protocol_;
    std::thread drain_thread_;
    // Starts and stops of the stream, whole: a start never runs between a
    // stop's thread join and its stream stop.
    std::mutex stream_control_;
};

// The one model: 4 inputs, 4 entries per channel list.
class UsbWeno9322 : public DeviceModel<UsbWeno9322, UsbWeno9x> {
public:
    UsbWeno9322();
    const char* type_name() const override { return "WENO-9322"; }
};
