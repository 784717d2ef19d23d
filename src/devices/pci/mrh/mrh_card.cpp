// The MRH cards' operations: opening, directions, ports, the channel list,
// the interval timer and interrupts, and the timer-paced acquisition.
#include "devices/pci/mrh/mrh_card.h"

#include <algorithm>

#include "core/channel_codes.h"
#include "core/information_items.h"
#include "devices/pci/mrh/mrh_registers.h"

// Hands the base the interval timer, with its period register and interrupt bit 0x10, and the
// interrupt block's four registers. It then registers the common info rows before the model's own.
// The MRH-4852 has no parameter rows, so only its info rows are added.
template <class Bridge>
PciMrh4x<Bridge>::PciMrh4x(const MrhModel& model)
    : PciTimerCard<Bridge>(PciTimer(mrh::timer_period, mrh::timer_irq_bit),
                           PciIrq(mrh::irq_mask, mrh::irq_status, mrh::irq_acknowledge, mrh::irq_enable)),
      model(&model) {
    this->register_info(mrh_common_info);
    this->register_info(model.info_rows);
    if (model.parameter_rows) this->register_parameters(model.parameter_rows);
}

// ---- opening and parameters

template <class Bridge>
void PciMrh4x<Bridge>::open() {
    // The lambda runs inside open_with. The alias's values are loaded first and only then written,
    // so the direction register holds them once the card is open.
    this->open_with([this] {
        load_configured_parameters();
        this->apply_parameters();
    });
}

template <class Bridge>
void PciMrh4x<Bridge>::load_configured_parameters() {
    // Cards of fixed directions have nothing beyond what every device takes.
    if (!this->alias_parameters || model->direction_parameters.empty()) return;
    // Parameter 50 is loaded on its own first because it decides whether the direction parameters
    // are taken at all.
    this->load_configured_parameter(mrh_ports_initialisation);
    if (this->parameter_number(mrh_ports_initialisation) != 0.0)
        this->load_configured_values(model->direction_parameters, false);
}

template <class Bridge>
void PciMrh4x<Bridge>::set_parameter(int id, double num, const char* text, int type) {
    // The base stores the value first. The direction register is then rewritten for any id, not
    // only for 15 to 20.
    PciTimerCard<Bridge>::set_parameter(id, num, text, type);
    this->apply_parameters();
}

template <class Bridge>
void PciMrh4x<Bridge>::write_port_directions() {
    // Parameter 15 + k sets bit k. On the MRH-4853C with 17 and 18 non-zero, 0x04 | 0x08 = 0x0C
    // goes to register 128; a model without direction parameters writes 0.
    zk_u32 bits = 0;
    for (const int id : model->direction_parameters)
        if (this->parameter_number(id) != 0.0) bits |= 1u << (id - mrh_first_direction);
    this->set_reg8(mrh::port_directions, 0, bits);
}

// ---- ports

template <class Bridge>
void PciMrh4x<Bridge>::get_di(zk_u32 port, zk_u32 count, zk_u32* values) {
    const zk_u32 n =
        this->begin_port_read(port, count, static_cast<zk_u32>(this->info_number(item::input_ports)), values);
    // The model's list maps port to register: on the MRH-4852, port 1 reads data_register(2),
    // offset 8.
    for (zk_u32 i = 0; i < n; ++i) values[i] = this->get_reg8(model->input_registers[port + i]);
}

template <class Bridge>
void PciMrh4x<Bridge>::set_do(zk_u32 port, zk_u32 count, const zk_u32* values) {
    const zk_u32 n =
        this->clamp_port_range(port, count, static_cast<zk_u32>(this->info_number(item::output_ports)));
    for (zk_u32 i = 0; i < n; ++i) this->set_reg8(model->output_registers[port + i], 0, values[i] & 0xFF);
}

// ---- channel list and single readings

template <class Bridge>
std::optional<ChannelRules> PciMrh4x<Bridge>::channel_rules() const {
    ChannelRules rules;
    rules.analog = rules.counter = {};
    rules.port = {true, item::input_ports};
    rules.timer = {true};
    return rules;
}

template <class Bridge>
void PciMrh4x<Bridge>::read_single(const typename PciTimerCard<Bridge>::SingleReading& reading, zk_u32* values,
                                   zk_u32 count) {
    const std::vector<ChannelEntry>& list = *reading.list;
    const zk_u32 n = std::min(count, static_cast<zk_u32>(list.size()));
    for (zk_u32 i = 0; i < n; ++i) {
        const zk_u32 code = list[i].param0;
        // Any code other than the timer's is a port whose number indexes the model's input
        // registers, so code 512 + 1 reads input_registers[1]; at most count entries are read.
        values[i] = code == channel_code::timer
                        ? this->timer.read(*this)
                        : this->get_reg8(model->input_registers[channel_code::number_of(code)]);
    }
}

// ---- acquisition

template <class Bridge>
void PciMrh4x<Bridge>::prepare_acquisition() {
    const zk_u32 mode = this->acquisition_mode.load();
    // The mode is checked before restart_timer touches any register.
    if (mode != acquisition_hardware_only && mode != acquisition_timed) throw Error(102);
    this->restart_timer(mode, this->sampling_frequency.load());
}

// The header declares these extern, so the members are compiled here once for each bridge.
template class PciMrh4x<PciDeviceOx9162>;
template class PciMrh4x<PciDeviceOx952>;
