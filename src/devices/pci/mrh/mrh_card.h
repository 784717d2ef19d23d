#pragma once
// The MRH digital cards: 8-bit ports read and written through the register
// window, their directions in one register, an interval timer and an
// interrupt block. MRH-4552 and MRH-4852 sit behind an OX9162 bridge,
// MRH-4553C and MRH-4853C behind an OX952; one family code serves both
// bridges, and each model is a leaf that adds its name, its port registers
// and its rows.
//
// What the cards do as they are built, kept as such: starting an acquisition
// in mode 1 stops the interval timer; the timer, the mask (0x10 after a timed
// run) and the enable bit stay as they are after a stop; the timer can be
// changed during an acquisition, and a Zk_Wait_For_IRQ during one competes
// with it for the status bits.
#include <span>

#include "core/device_model.h"
#include "devices/pci/pci_device_ox952.h"
#include "devices/pci/pci_device_ox9162.h"
#include "devices/pci/pci_timer_card.h"

// Parameter ids of the family.
constexpr int mrh_first_direction = 15;      // 15 + k: direction of the port at 4k; non-zero = output
constexpr int mrh_ports_initialisation = 50; // non-zero: the alias's directions are taken at every open

// What a model adds to the family.
struct MrhModel {
    const char* type_name;
    std::span<const zk_u32> input_registers;  // data register of input port k
    std::span<const zk_u32> output_registers; // data register of output port k
    // The direction parameters of the model, each written to its bit of the
    // direction register (bit id - 15); none on cards of fixed directions.
    std::span<const int> direction_parameters;
    const DescriptorRow* info_rows;      // beyond mrh_common_info
    const DescriptorRow* parameter_rows; // null: only the ones every device has
};

template <class Bridge>
class PciMrh4x : public PciTimerCard<Bridge> {
public:
    PciMrh4x(const PciMrh4x& other) = default;

    // Opens the card, takes the alias's values and writes the directions; a
    // failing step closes the device and releases the card again.
    void open() override;
    // Parameter 50, then, when it is set, the alias's directions.
    void load_configured_parameters() override;
    // Every accepted change rewrites the direction register at once.
    void set_parameter(int id, double num, const char* text, int type) override;
    void apply_parameters() override { write_port_directions(); }
    void get_di(zk_u32 port, zk_u32 count, zk_u32* values) override;
    void set_do(zk_u32 port, zk_u32 count, const zk_u32* values) override;
    double clamp_sampling_frequency(double frequency, std::span<const ChannelEntry>) override {
        return PciTimer::round_frequency(frequency);
    }
    // An input port below item 1301 (512 + k) or the timer (768).
    std::optional<ChannelRules> channel_rules() const override;
    // Modes 1 (the timer stopped) and 2 (the timer at the sampling period);
    // others are Error 102 before any register is written.
    void prepare_acquisition() override;
    // Enables the timer source, then one frame per timer tick.
    void acquisition_body() override { this->timer_paced_body(); }

    // The direction register from the model's direction parameters.
    void write_port_directions();

protected:
    explicit PciMrh4x(const MrhModel& model);

    // Reads the listed ports and the timer's period register directly, in any state.
    typename PciTimerCard<Bridge>::SingleReadings single_readings() const override {
        return PciTimerCard<Bridge>::SingleReadings::any_time;
    }
    void read_single(const typename PciTimerCard<Bridge>::SingleReading& reading, zk_u32* values,
                     zk_u32 count) override;

    const MrhModel* model;
};

extern template class PciMrh4x<PciDeviceOx9162>;
extern template class PciMrh4x<PciDeviceOx952>;

// A model: a plain copyable object.
template <class Bridge, const MrhModel& Model>
class PciMrhCard : public DeviceModel<PciMrhCard<Bridge, Model>, PciMrh4x<Bridge>> {
public:
    PciMrhCard() : DeviceModel<PciMrhCard<Bridge, Model>, PciMrh4x<Bridge>>(Model) {}
    PciMrhCard(const PciMrhCard&) = default;
    const char* type_name() const override { return Model.type_name; }
};

// What every MRH card reports: the timer's range and 8-bit ports.
extern const DescriptorRow mrh_common_info[];

extern const MrhModel mrh_4552, mrh_4553c, mrh_4852, mrh_4853c;

using PciMrh4552 = PciMrhCard<PciDeviceOx9162, mrh_4552>;
using PciMrh4553c = PciMrhCard<PciDeviceOx952, mrh_4553c>;
using PciMrh4852 = PciMrhCard<PciDeviceOx9162, mrh_4852>;
using PciMrh4853c = PciMrhCard<PciDeviceOx952, mrh_4853c>;
