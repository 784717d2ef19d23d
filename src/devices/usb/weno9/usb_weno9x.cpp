// The WENO-9 operations on the caller's threads: open and close, the channel
// list and its timing, digital input and output, single readings and the
// information text.
#include "devices/usb/weno9/usb_weno9x.h"

#include <algorithm>
#include <array>

#include "core/channel_codes.h"
#include "core/information_items.h"
#include "devices/usb/ftdi_d2xx_provider.h"
#include "devices/usb/weno9/weno9_registers.h"
#include "devices/usb/weno9/weno9_stream.h"
#include "platform/clock.h"

namespace {

constexpr int both = parameter_has_number | parameter_has_text;

// Registered by every UsbWeno9x. A model's own table is registered after it, because the base
// constructor runs before the derived one.
constexpr DescriptorRow weno9_info[] = {
    {1301, 1, "1", both},           {1302, 4, "4 bit", both},      {1303, 4, "4 bit", both},
    {1304, 0, "standard", both},    {1701, 1, "1", both},          {1702, 2, "2 bit", both},
    {1703, 2, "2 bit", both},       {1704, 0, "standard", both},   {2001, 800000, "800000 Hz", both},
    {2002, 3125, "3125 Hz", both},  {2101, 0, "0", both},          {2102, 16, "16 bit", both},
    {2103, 16, "16 bit", both},     {2104, 0, "voltage", both},    {2110, 4, "4", both},
    {2111, -10, "-10.000 V", both}, {2112, 10, "10.000 V", both},  {2113, -5, "-5.000 V", both},
    {2114, 5, "5.000 V", both},     {2115, -2, "-2.000 V", both},  {2116, 2, "2.000 V", both},
    {2117, -1, "-1.000 V", both},   {2118, 1, "1.000 V", both},    descriptor_end,
};

// Item 2101 appears here and in weno9_info with a different value, and this table is registered
// second.
constexpr DescriptorRow weno9322_info[] = {
    {2101, 4, "4", both},
    {2010, 4, "4", both},
    descriptor_end,
};

// Lines of the information text.
constexpr size_t text_line = 16;

// Runs step and swallows any exception, so a cleanup failure cannot replace the error already
// being rethrown.
template <class Step>
void ignoring_failure(Step&& step) {
    try {
        step();
    } catch (...) {
    }
}

} // namespace

UsbWeno9x::UsbWeno9x() { register_info(weno9_info); }

UsbWeno9x::UsbWeno9x(const UsbWeno9x& other) : UsbDevice(other) {
    // Only a copy with a provider and a control interface gets a protocol. Otherwise protocol_
    // stays null and kx4() raises Error 4.
    if (provider && interfaces.count(weno9_control_key))
        protocol_ = std::make_unique<Kx4Protocol>(provider, interfaces.at(weno9_control_key));
}

UsbWeno9x::~UsbWeno9x() {
    // The drain reads through members of this class and the provider.
    end_threads();
    // A std::thread that is still joinable when destroyed terminates the program, so the drain is
    // joined here.
    join_drain_thread();
}

UsbWeno9322::UsbWeno9322() { register_info(weno9322_info); }

Kx4Protocol& UsbWeno9x::kx4() const {
    // A prototype has no module to talk to.
    if (!protocol_) throw Error(4);
    return *protocol_;
}

const UsbInterface& UsbWeno9x::data_interface() const {
    const auto found = interfaces.find(weno9_data_key);
    // Error 55 when the data interface is not listed.
    if (found == interfaces.end()) throw Error(55);
    return found->second;
}

void UsbWeno9x::write_control(uint8_t address, uint8_t value) {
    // A one-element array passed as the span write_memory takes, which must hold 1 to 16 bytes.
    const uint8_t byte[] = {value};
    kx4().write_memory(address, byte);
}

// ---- the module's own operations

void UsbWeno9x::setup_ports() {
    // Error 4 without a provider, before any interface is touched.
    if (!provider) throw Error(4);
    provider->set_flow_control(interfaces.at(weno9_control_key), weno9_flow_rts_cts, 0, 0);
    provider->set_flow_control(data_interface(), weno9_flow_rts_cts, 0, 0);
    // Only the data interface is switched to the synchronous FIFO bit mode.
    provider->set_bit_mode(data_interface(), weno9_bit_mask, weno9_bit_mode_sync_fifo);
}

uint8_t UsbWeno9x::read_status() { return kx4().read_status(); }

std::array<uint32_t, 2> UsbWeno9x::read_counters() { return kx4().read_counters(); }

void UsbWeno9x::start_stream() { write_control(weno9_register_stream, weno9_stream_run); }

void UsbWeno9x::stop_stream() {
    write_control(weno9_register_stream, weno9_stream_stop);
    // Gives the module weno9_stop_settle_us to stop before the data interface is closed and
    // reopened.
    platform::sleep_microseconds(weno9_stop_settle_us);
    // The new open drops whatever the stream still had queued.
    close_interface(weno9_data_key);
    open_interface(weno9_data_key);
}

void UsbWeno9x::reopen_data_interface() {
    // Opens only when not held, so a stop whose reopen threw is made good at the next start.
    if (!holds_interface(weno9_data_key)) open_interface(weno9_data_key);
}

// ---- identity, open and close

void UsbWeno9x::identify() {
    // Both keys are checked before the base identify, so a module lacking either never gets a
    // protocol.
    if (!interfaces.count(weno9_control_key) || !interfaces.count(weno9_data_key)) throw Error(55);
    UsbDevice::identify();
    // A new protocol replaces any earlier one, so its sequence starts again and max_send is back
    // at kx4_unlimited_send.
    protocol_ = std::make_unique<Kx4Protocol>(provider, interfaces.at(weno9_control_key));
}

bool UsbWeno9x::is_available() {
    return interface_state(weno9_control_key) == InterfaceState::free &&
           interface_state(weno9_data_key) == InterfaceState::free;
}

void UsbWeno9x::open() {
    // Called only for its Error 4 on a prototype, before any interface is opened.
    kx4();
    open_interface(weno9_control_key);
    try {
        open_interface(weno9_data_key);
        setup_ports();
        // A stream an ended process left running is stopped and its data dropped.
        stop_stream();
        UsbDevice::open();
    } catch (...) {
        // Nothing stays open, whichever step failed.
        ignoring_failure([&] { close_opened_interfaces(); });
        throw;
    }
}

void UsbWeno9x::close() {
    UsbDevice::close();
    close_opened_interfaces();
}

std::string UsbWeno9x::info_text() {
    // Each call runs a full identification, refreshing max_send as well as the text.
    const std::string text = kx4().identify().text;
    std::string lines;
    // Cuts the text into 16-character lines, each ending in a newline. 128 characters give eight
    // lines; a shorter text ends with a short last line.
    for (size_t at = 0; at < text.size(); at += text_line) lines += text.substr(at, text_line) + "\n";
    return lines;
}

// ---- the channel list and its timing

std::optional<ChannelRules> UsbWeno9x::channel_rules() const {
    ChannelRules rules;
    // Checks one new entry against every other set position up to the list's count, raising Error
    // 110 when one already names the same input (param0).
    rules.in_list = [](const ChannelListView& list, zk_u32 index, ChannelEntry entry) {
        // Up to the new count: positions past the old one may hold entries of a longer list.
        for (int other = 0; other < list.count; ++other)
            if (static_cast<zk_u32>(other) != index && list.set.test(static_cast<size_t>(other)) &&
                list.entries[static_cast<size_t>(other)].param0 == entry.param0)
                throw Error(110);
    };
    return rules;
}

void UsbWeno9x::check_channel_list(std::span<const ChannelEntry> list) const {
    std::array<bool, weno9_inputs> named{};
    for (const ChannelEntry& entry : list) {
        const zk_u32 input = entry.param0;
        // Tested before named[input] is indexed, so an input at or past weno9_inputs raises Error
        // 107 and never reads outside the array.
        if (input >= weno9_inputs) throw Error(107);
        if (named[input]) throw Error(110);
        named[input] = true;
    }
}

std::vector<size_t> UsbWeno9x::channel_order() const {
    const std::vector<ChannelEntry>& list = run_channels();
    std::vector<size_t> positions;
    // Inputs ascending, each taking the first entry that names it. A list naming inputs 2 then 0
    // gives positions {1,0}.
    for (zk_u32 input = 0; input < weno9_inputs; ++input)
        for (size_t entry = 0; entry < list.size(); ++entry)
            if (list[entry].param0 == input) {
                positions.push_back(entry);
                break;
            }
    return positions;
}

double UsbWeno9x::clamp_sampling_frequency(double frequency, std::span<const ChannelEntry>) {
    // The returned rate is the one the chosen divider runs at; the channel list plays no part.
    return weno9_frequency_of(weno9_divider_for(frequency));
}

int UsbWeno9x::buffer_capacity() {
    // Samples for two seconds at the run's rate. For example, 3125 Hz with 4 channels gives 25000.
    return static_cast<int>(sampling_frequency.load() * 2 * static_cast<double>(run_channels().size()));
}

// ---- digital input and output, single readings

void UsbWeno9x::get_di(zk_u32 port, zk_u32 count, zk_u32* values) {
    // A zero from begin_port_read ends the call before the module is asked.
    if (begin_port_read(port, count, static_cast<zk_u32>(info_number(item::input_ports)), values) == 0) return;
    uint8_t byte[1] = {};
    kx4().read_memory(weno9_register_di, byte);
    // Only values[0] is filled, from the single register byte.
    values[0] = byte[0];
}

void UsbWeno9x::set_do(zk_u32 port, zk_u32 count, const zk_u32* values) {
    if (clamp_port_range(port, count, static_cast<zk_u32>(info_number(item::output_ports))) == 0) return;
    // Only values[0] is written, cut to its low byte.
    write_control(weno9_register_do, static_cast<uint8_t>(values[0]));
}

void UsbWeno9x::read_single(const SingleReading& reading, zk_u32* values, zk_u32 count) {
    const std::vector<ChannelEntry>& list = *reading.list;
    // A run programs the ranges at its start; an idle module holds whatever the last one left.
    if (reading.mode == acquisition_idle)
        for (const ChannelEntry& entry : list)
            write_control(static_cast<uint8_t>(weno9_register_first_range + entry.param0),
                          static_cast<uint8_t>(entry.param1));
    // The conversion is triggered before the single-reading block is read.
    write_control(weno9_register_convert, weno9_convert_now);
    std::array<uint8_t, weno9_single_reading_size> words{};
    kx4().read_memory(weno9_register_single, words);
    // At most count values, and no more than the list holds.
    const zk_u32 n = std::min<zk_u32>(count, static_cast<zk_u32>(list.size()));
    for (zk_u32 entry = 0; entry < n; ++entry) {
        const zk_u32 input = list[entry].param0;
        // Two little-endian bytes per input, found by input number and not by list position: input
        // 3 reads words[6] and words[7].
        values[entry] = zk_u32(words[2 * input]) | zk_u32(words[2 * input + 1]) << 8;
    }
}
