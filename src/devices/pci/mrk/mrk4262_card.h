#pragma once
// The MRK-4262C and MRK-4262E counter cards: 24 counters of 32 bits that are
// enabled, cleared and read one at a time through a select register, four
// input and two output ports, and the interval timer that paces acquisition
// as on the MRH cards.
//
// As the cards are built, kept as such: counters can only be cleared
// (Zk_Set_Counter of 0), from_cache is ignored and Zk_Load_Counter does
// nothing; a start enables exactly the listed counters; an open stops and
// clears all counters, so counts do not survive a close (nor a state query of
// an idle card, which opens it).
#include "core/device_model.h"
#include "devices/pci/mrk/mrk_card.h"

class PciMrk4262x : public PciMrkCard {
public:
    // Keeps the enable bits; nothing staged.
    PciMrk4262x(const PciMrk4262x& other);

    void check_firmware() override;
    void initialize_card() override;

    void get_di(zk_u32 port, zk_u32 count, zk_u32* values) override;
    double clamp_sampling_frequency(double frequency, std::span<const ChannelEntry>) override {
        return PciTimer::round_frequency(frequency);
    }
    // Modes 1 and 2 only (Error 102 before any write): the listed counters
    // enabled, the timer restarted.
    void prepare_acquisition() override;
    void acquisition_body() override { timer_paced_body(); }

    void load_counter(zk_u32) override {}
    void get_counter(zk_u32* values, zk_u32 first, zk_u32 count, int from_cache) override;
    void save_counter() override;

    // Selects counter k and reads its value; a read never interleaves with
    // another thread's.
    zk_u32 read_counter(zk_u32 k);

protected:
    PciMrk4262x();
    // Reads the listed counters, ports and the timer directly, in any state.
    SingleReadings single_readings() const override { return SingleReadings::any_time; }
    void read_single(const SingleReading& reading, zk_u32* values, zk_u32 count) override;
    zk_u32 run_bits() const override { return enable_bits; }
    void write_run_bits(zk_u32 bits) override { write_counter_enable(bits); }

private:
    // Enable register := bits (staging lock held).
    void write_counter_enable(zk_u32 bits);
    zk_u32 input_register(zk_u32 port) const;

    // The select register is shared by the caller's reads and the acquisition's.
    CopyableMutex select_;
    // Under the staging lock.
    zk_u32 enable_bits = 0;
};

template <const char* Name>
class PciMrk4262Card : public DeviceModel<PciMrk4262Card<Name>, PciMrk4262x> {
public:
    PciMrk4262Card() = default;
    PciMrk4262Card(const PciMrk4262Card&) = default;
    const char* type_name() const override { return Name; }
};

extern const char mrk_4262c_name[];
extern const char mrk_4262e_name[];
using PciMrk4262c = PciMrk4262Card<mrk_4262c_name>;
using PciMrk4262e = PciMrk4262Card<mrk_4262e_name>;

extern const DescriptorRow mrk4262_info[];
