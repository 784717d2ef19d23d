// The MRK-4262 cards' operations: counters through the select register,
// ports, the channel list, single readings and the timer-paced acquisition.
#include "devices/pci/mrk/mrk4262_card.h"

#include <algorithm>

#include "core/channel_codes.h"
#include "core/information_items.h"
#include "devices/pci/mrk/mrk_registers.h"

using namespace mrk4262;

// These are arrays with linkage so that they can serve as template arguments of PciMrk4262Card.
const char mrk_4262c_name[] = "MRK-4262C";
const char mrk_4262e_name[] = "MRK-4262E";

// A counter's only preset is 0: a clear.
PciMrk4262x::PciMrk4262x() : PciMrkCard(0) { register_info(mrk4262_info); }

// The select lock is not copied; the copy gets a lock of its own.
PciMrk4262x::PciMrk4262x(const PciMrk4262x& other) : PciMrkCard(other), enable_bits(other.enable_bits) {}

// ---- opening

void PciMrk4262x::check_firmware() { expect_firmware(firmware_type, firmware_version); }

void PciMrk4262x::initialize_card() {
    // Counting is disabled before every counter is cleared, so no counter moves between the clear
    // and the next start.
    std::lock_guard lock(staging_);
    write_counter_enable(0);
    set_reg24(counter_clear, 0, all_counters);
}

void PciMrk4262x::write_counter_enable(zk_u32 bits) {
    set_reg24(counter_enable, 0, bits);
    // The shadow is what run_bits reports.
    enable_bits = bits;
}

// ---- ports

zk_u32 PciMrk4262x::input_register(zk_u32 port) const {
    // Port 0 shares mrk::input_port_0. Later ports sit 4 apart from input_port_1, so port 3 is at
    // input_port_1 + 8.
    return port == 0 ? mrk::input_port_0 : input_port_1 + 4 * (port - 1);
}

void PciMrk4262x::get_di(zk_u32 port, zk_u32 count, zk_u32* values) {
    const zk_u32 n = begin_port_read(port, count, static_cast<zk_u32>(info_number(item::input_ports)), values);
    for (zk_u32 i = 0; i < n; ++i) values[i] = get_reg8(input_register(port + i));
}

// ---- channel list and single readings

void PciMrk4262x::read_single(const SingleReading& reading, zk_u32* values, zk_u32 count) {
    const std::vector<ChannelEntry>& list = *reading.list;
    const zk_u32 n = std::min(count, static_cast<zk_u32>(list.size()));
    for (zk_u32 i = 0; i < n; ++i) {
        const zk_u32 code = list[i].param0;
        switch (channel_code::kind_of(code)) {
        case channel_code::Kind::counter: values[i] = read_counter(channel_code::number_of(code)); break;
        case channel_code::Kind::port: values[i] = get_reg8(input_register(channel_code::number_of(code))); break;
        // Anything that is neither a counter nor a port is read as the timer.
        default: values[i] = timer.read(*this); break;
        }
    }
}

// ---- acquisition

void PciMrk4262x::prepare_acquisition() {
    const zk_u32 mode = acquisition_mode.load();
    if (mode != acquisition_hardware_only && mode != acquisition_timed) throw Error(102);
    // One bit is set for each listed counter, so counters 0 and 5 give 0x21.
    zk_u32 bits = 0;
    for (const ChannelEntry& entry : run_channels())
        if (channel_code::kind_of(entry.param0) == channel_code::Kind::counter)
            bits |= 1u << channel_code::number_of(entry.param0);
    {
        // The staging lock is held only for the enable write and is released before the timer
        // restarts.
        std::lock_guard lock(staging_);
        write_counter_enable(bits);
    }
    restart_timer(mode, sampling_frequency.load());
}

// ---- counters

zk_u32 PciMrk4262x::read_counter(zk_u32 k) {
    // Select and read happen as one step under select_. Otherwise another thread could select a
    // different counter between the two.
    std::lock_guard lock(select_);
    set_reg8(counter_select, 0, k & 0xFF);
    return get_reg32(counter_value);
}

// from_cache is ignored; every value is read live.
void PciMrk4262x::get_counter(zk_u32* values, zk_u32 first, zk_u32 count, int) {
    const zk_u32 n = counter_range(*this, first, count);
    for (zk_u32 i = 0; i < n; ++i) values[i] = read_counter(first + i);
}

void PciMrk4262x::save_counter() {
    std::lock_guard lock(staging_);
    // The write callback does nothing because every preset is 0. Only the mask of staged counters
    // matters, and it goes to the clear register: counters 2 and 7 staged give 0x84.
    set_reg24(counter_clear, 0, counter_bank_.take_staged([](zk_u32, zk_u32) {}));
}
