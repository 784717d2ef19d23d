#pragma once
// The MRK-4959C and MRK-4959E counter cards: three 24-bit counters with
// preset, latch and command registers, one input and two output ports, the
// interval timer and interrupts, and a sampling unit that captures the
// counters, a running record number and the input port into a record memory
// at 25 MHz / divider, read out in batches by the acquisition body.
//
// As the cards are built, kept as such: a refused Zk_Set_Counter keeps the
// values before it staged; Zk_Get_Counter with from_cache 0 reads the live
// counter; channel 768 is the record number in acquisition and the timer
// period in single readings; an open stops all counters, so counts do not
// survive a close (nor a state query of an idle card, which opens it).
#include <array>
#include <mutex>
#include <vector>

#include "core/device_model.h"
#include "devices/pci/counter_command.h"
#include "devices/pci/mrk/mrk_card.h"

class PciMrk4959ce : public PciMrkCard {
public:
    // Keeps the gate bits, the command-9 flags and the register shadows;
    // nothing staged, an empty command queue.
    PciMrk4959ce(const PciMrk4959ce& other);

    void check_firmware() override;
    void initialize_card() override;

    void config_irq_generation(zk_u32 enable, zk_u32 mask) override;
    void get_di(zk_u32 port, zk_u32 count, zk_u32* values) override;
    // As on every MRK card; a counter's setting is its 24-bit preset.
    std::optional<ChannelRules> channel_rules() const override;
    // Between 25 MHz / 0xFFFFFF and 100 kHz; the card runs at 25 MHz / divider.
    double clamp_sampling_frequency(double frequency, std::span<const ChannelEntry> list) override;
    // Modes 1 (counters staged and gated, no sampling), 2 and up (sampling
    // paced by the divider, which needs a sampling frequency: Error 105);
    // modes negative as an int are Error 102. Nothing is written before.
    void prepare_acquisition() override;
    // Reads the record memory in batches; when the card ends the run, the
    // records still waiting are pushed, then Error 104.
    void acquisition_body() override;

    void load_counter(zk_u32 mode) override;
    void get_counter(zk_u32* values, zk_u32 first, zk_u32 count, int from_cache) override;
    void save_counter() override;
    void load_counter_status() override;
    void get_counter_status(zk_u32 counter, zk_u32 what, int* out) override;
    void set_counter_parameters(zk_u32 counter, zk_u32 kind, zk_u32 value) override;
    void save_counter_parameters() override;

    // The divider for a sampling frequency: trunc(25 MHz / f), from 250
    // (100000 Hz) to 0xFFFFFF; the slowest for no rate.
    static zk_u32 divider_for(double frequency);

protected:
    PciMrk4959ce();
    // Reads the listed counters, ports and the timer directly, in any state.
    SingleReadings single_readings() const override { return SingleReadings::any_time; }
    void read_single(const SingleReading& reading, zk_u32* values, zk_u32 count) override;
    zk_u32 run_bits() const override { return gate_bits; }
    void write_run_bits(zk_u32 bits) override { write_gate_register(bits); }

private:
    // One record of the memory.
    struct Record {
        std::array<zk_u32, 3> counters;
        zk_u32 value;
        zk_u32 port;
    };

    // Run register := gates plus the command-9 flags (staging lock held).
    void write_gate_register(zk_u32 gates);
    void save_counter_locked();
    void start_timer();
    zk_u32 read_sample_count();
    // Reads up to a pass of records once at least wanted wait; the count waiting otherwise.
    zk_u32 read_samples(std::vector<Record>& records, zk_u32 wanted);
    void push_records(const std::vector<Record>& records, zk_u32 count, std::vector<zk_u32>& frame);

    // Under the staging lock.
    zk_u32 gate_bits = 0;
    bool status_bit = false;
    std::array<zk_u32, 3> status_bytes{};
    std::array<std::array<bool, 2>, 3> status_flags{};
    std::vector<CounterCommand> command_queue;
    std::array<bool, 3> command9_flags{};
    zk_u32 status_bits_shadow = 0;
    zk_u32 option_bits_shadow = 0;
};

template <const char* Name>
class PciMrk4959Card : public DeviceModel<PciMrk4959Card<Name>, PciMrk4959ce> {
public:
    PciMrk4959Card() = default;
    PciMrk4959Card(const PciMrk4959Card&) = default;
    const char* type_name() const override { return Name; }
};

extern const char mrk_4959c_name[];
extern const char mrk_4959e_name[];
using PciMrk4959c = PciMrk4959Card<mrk_4959c_name>;
using PciMrk4959e = PciMrk4959Card<mrk_4959e_name>;

extern const DescriptorRow mrk4959_info[];
