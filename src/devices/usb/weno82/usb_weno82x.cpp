// The WENO-82 operations on the caller's threads: open and close, the
// parameters, the channel list and its timing, digital input and output,
// single readings and the information text.
#include "devices/usb/weno82/usb_weno82x.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "core/information_items.h"
#include "core/settling_delay.h"
#include "devices/usb/ftdi_d2xx_provider.h"

namespace {

constexpr int both = parameter_has_number | parameter_has_text;

constexpr DescriptorRow weno82_info[] = {
    {1301, 1, "1", both},           {1302, 2, "2 bit", both},      {1303, 2, "2 bit", both},
    {1304, 0, "standard", both},    {1701, 1, "1", both},          {1702, 1, "1 bit", both},
    {1703, 1, "1 bit", both},       {1704, 0, "standard", both},   {2001, 40000, "40000 Hz", both},
    {2002, 30.5, "30.5 Hz", both},  {2101, 0, "0", both},          {2102, 16, "16 bit", both},
    {2103, 14, "14 bit", both},     {2104, 0, "voltage", both},    {2110, 6, "6", both},
    {2111, -10, "-10.000 V", both}, {2112, 10, "10.000 V", both},  {2113, -5, "-5.000 V", both},
    {2114, 5, "5.000 V", both},     {2115, -2, "-2.000 V", both},  {2116, 2, "2.000 V", both},
    {2117, -1, "-1.000 V", both},   {2118, 1, "1.000 V", both},    {2119, -0.5, "-0.500 V", both},
    {2120, 0.5, "0.500 V", both},   {2121, -0.2, "-0.200 V", both}, {2122, 0.2, "0.200 V", both},
    {2201, 2, "2", both},           {2202, 16, "16 bit", both},    {2203, 16, "16 bit", both},
    {2204, 0, "standard", both},    {2301, 1, "1", both},          {2302, 2, "2 bit", both},
    {2303, 2, "2 bit", both},       {2304, 0, "standard", both},   descriptor_end,
};

constexpr DescriptorRow weno82_parameters[] = {
    {weno82_init_mode_parameter, 0, "", parameter_has_number},
    {weno82_di_parameter, 0, "", parameter_has_number},
    {71, 0, "", parameter_has_number},
    {72, 0, "", parameter_has_number},
    {73, 0, "", parameter_has_number},
    {74, 0, "", parameter_has_number},
    {75, 3, "", parameter_has_number},
    {76, 8, "", parameter_has_number},
    descriptor_end,
};

constexpr DescriptorRow weno8257x_info[] = {
    {2101, 8, "8", both},
    {2010, 10, "10", both},
    descriptor_end,
};

constexpr DescriptorRow weno8283cx_info[] = {
    {2101, 16, "16", both},
    {2010, 18, "18", both},
    descriptor_end,
};

constexpr int range_count = int(kx1_range_count);

} // namespace

UsbWeno82x::UsbWeno82x() {
    register_info(weno82_info);
    register_parameters(weno82_parameters);
}

UsbWeno82x::UsbWeno82x(const UsbWeno82x& other) : UsbDevice(other) {
    if (provider) protocol_ = create_protocol();
}

UsbWeno8257x::UsbWeno8257x() { register_info(weno8257x_info); }

UsbWeno8283cx::UsbWeno8283cx() { register_info(weno8283cx_info); }

std::unique_ptr<Kx1Protocol> UsbWeno82x::create_protocol() const {
    return std::make_unique<Kx1Protocol>(provider, main_interface(), info_number(item::analog_inputs) == 8);
}

void UsbWeno82x::identify() {
    UsbDevice::identify();
    protocol_ = create_protocol();
}

Kx1Protocol& UsbWeno82x::kx1() const {
    // A prototype has no module to talk to.
    if (!protocol_) throw Error(4);
    return *protocol_;
}

const Kx1RecordLayout& UsbWeno82x::record_layout() const {
    return info_number(item::analog_inputs) == 8 ? kx1_layout_8 : kx1_layout_16;
}

bool UsbWeno82x::di_in_records() const { return parameter_number(weno82_di_parameter) != 0; }

Weno82Sampling UsbWeno82x::sampling() const {
    Weno82Sampling result;
    for (size_t r = 0; r < kx1_range_count; ++r) {
        // The module takes a byte: a delay edited into the map directly must not wrap.
        const double delay = parameter_number(range_delay_parameter(int(r)));
        check_settling_delay(delay);
        result.delays_us[r] = static_cast<uint8_t>(delay);
    }
    result.digital_inputs = di_in_records();
    return result;
}

double UsbWeno82x::clamped_frequency(double frequency, std::span<const ChannelEntry> list) const {
    return weno82_clamp_frequency(frequency, weno82_sequence_us(list, sampling()),
                                  info_number(item::min_scan_frequency));
}

// ---- open and close

bool UsbWeno82x::is_available() {
    return !interfaces.empty() && interface_state(interfaces.begin()->first) == InterfaceState::free;
}

void UsbWeno82x::load_configured_parameters() {
    if (!alias_parameters) return;
    const auto mode = alias_parameters->find(weno82_init_mode_parameter);
    if (mode == alias_parameters->end()) throw Error(9);
    std::vector<int> ids{weno82_init_mode_parameter};
    if (mode->second.num != 0)
        for (int r = 0; r < range_count; ++r) ids.push_back(range_delay_parameter(r));
    load_configured_values(ids, true, [](int id, double value) {
        // The modules have no multiplexer delay: 70 is no parameter of theirs.
        if (is_range_delay_parameter(id, range_count)) check_settling_delay(value);
    });
}

void UsbWeno82x::open() {
    Kx1Protocol& protocol = kx1();
    open_interface(interfaces.begin()->first);
    try {
        load_configured_parameters();
        // A module that an ended process left streaming answers nothing else.
        protocol.stop();
        protocol.write_4(0);
        GenericDevice::open();
    } catch (...) {
        try {
            close_opened_interfaces();
        } catch (...) {
        }
        throw;
    }
}

void UsbWeno82x::close() {
    GenericDevice::close();
    // Every interface is closed and forgotten first; a failing FT_Close is
    // still the caller's to hear about.
    close_opened_interfaces();
}

std::string UsbWeno82x::info_text() {
    // During a stream a reply would be read out of the records.
    if (acquisition_mode.load() == acquisition_timed) throw Error(100);
    const Kx1Identity identity = kx1().read_identity();
    return std::string(identity.begin(), identity.end());
}

// ---- parameters and the channel list

void UsbWeno82x::check_parameter(int id, double num) const {
    if (is_range_delay_parameter(id, range_count)) check_settling_delay(num);
    UsbDevice::check_parameter(id, num);
}

std::optional<ChannelRules> UsbWeno82x::channel_rules() const {
    ChannelRules rules;
    rules.max_counter_setting = weno82_counter_setting_limit - 1;
    return rules;
}

double UsbWeno82x::clamp_sampling_frequency(double frequency, std::span<const ChannelEntry> list) {
    const int sequence_us = weno82_sequence_us(list, sampling());
    // The timer counts whole ticks: its own rate is what the caller gets.
    return kx1_timer_clock_hz / weno82_timer(clamped_frequency(frequency, list), sequence_us);
}

// ---- digital input and output, single readings

std::vector<uint16_t> UsbWeno82x::single_record() {
    if (info_number(item::analog_inputs) == 8) {
        const Kx1Record8 record = kx1().read_record_8();
        return weno82_single_record_slot(record.data(), kx1_layout_8);
    }
    const Kx1Record16 record = kx1().read_record_16();
    return weno82_single_record_slot(record.data(), kx1_layout_16);
}

void UsbWeno82x::get_di(zk_u32 port, zk_u32 count, zk_u32* values) {
    if (begin_port_read(port, count, static_cast<zk_u32>(info_number(item::input_ports)), values) == 0) return;
    if (acquisition_mode.load() == acquisition_timed) {
        // The stream is not interrupted: the last record tells, if the run's
        // records carry the inputs and one has come.
        const int di = last_di.load();
        if (!stream_di_.load() || di == no_di_yet) throw Error(100);
        values[0] = static_cast<zk_u32>(di);
        return;
    }
    values[0] = single_record()[record_layout().positions + kx1_slot_di] & 0xFF;
}

void UsbWeno82x::set_do(zk_u32 port, zk_u32 count, const zk_u32* values) {
    if (clamp_port_range(port, count, static_cast<zk_u32>(info_number(item::output_ports))) == 0) return;
    kx1().write_92(static_cast<uint8_t>(port), static_cast<uint8_t>(values[0]));
}

void UsbWeno82x::check_channel_list(std::span<const ChannelEntry> list) const {
    if (weno82_analog_count(list) > record_layout().positions) throw Error(109);
}

void UsbWeno82x::read_single(const SingleReading& reading, zk_u32* values, zk_u32 count) {
    const std::vector<uint16_t> slot = single_record();
    const std::vector<Weno82FrameSource> sources = weno82_frame_sources(*reading.list, record_layout());
    const size_t n = std::min<size_t>(count, sources.size());
    for (size_t i = 0; i < n; ++i) values[i] = slot[sources[i].word] & sources[i].mask;
}
