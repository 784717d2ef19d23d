#pragma once
// The MRV analog cards behind an OX9162 bridge: 32 analog inputs in six
// ranges, two counters scanned with them, an 8-bit input and output port and,
// on the AS models, two analog outputs. The card's MPU scans a channel list
// either once per request (single scans) or continuously into a paged sample
// memory that the acquisition body follows.
//
// Three branches: MRV-4657/4257 (256-byte memory, no delays), MRV-4667/4267
// (64 KiB memory, range and multiplexer delays) and MRV-4367 (the latter with
// 16-bit results and optional averaging); each model is a leaf that adds its
// name and its rows.
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "core/cyclic_buffer.h"
#include "core/copyable_mutex.h"
#include "core/device_model.h"
#include "core/settling_delay.h"
#include "devices/pci/mrv/mrv_overrun.h"
#include "devices/pci/pci_device_ox9162.h"
#include "devices/pci/pci_timer.h"

// Parameter ids of the family.
constexpr int mrv_initialisation_mode = 0;   // 1: the configured delays are taken at open
constexpr int mrv_multiplexer_delay = multiplexer_delay_parameter;  // microseconds
constexpr int mrv_first_range_delay = first_range_delay_parameter;  // 71 + r: range r, microseconds
constexpr int mrv_averaging_mode = 130;      // 1: the configured averaging is taken at open
constexpr int mrv_averaging = 131;           // MRV-4367: measure each entry 8 times

// The longest the MPU may take to start or to finish a single scan.
constexpr auto mrv_mpu_wait_limit = std::chrono::milliseconds(100);

// How one scan of the channel list lies in the sample memory: the analog
// entries in list order, then counter 0, then counter 1, each counter once
// however often the list names it.
struct MrvScanLayout {
    int channels = 0;        // entries of the channel list: samples per frame
    int analog_entries = 0;
    zk_u32 counter_mask = 0; // bit k: counter k is in the list
    int words_per_scan = 0;
    int counter_position[2] = {0, 0}; // word of counter k within a scan
};

class PciMrv4x : public PciDeviceOx9162 {
public:
    PciMrv4x(const PciMrv4x& other) = default;
    void load_configured_parameters() override;
    void open() override;
    // Delays 70..76 outside 0..127 (or not a number) are Error 11, checked
    // before whether the card has them.
    void check_parameter(int id, double num) const override;
    // The scan items' inputs, counters and ports; a counter's setting is a
    // 16-bit pair on the card.
    std::optional<ChannelRules> channel_rules() const override;
    // Clamps to what the channel list and the delays allow, between item 2002
    // and the list's shortest scan period, then to the rate of the scan
    // divider the card is given for it (2 MHz / divider).
    double clamp_sampling_frequency(double frequency, std::span<const ChannelEntry> list) override;
    void config_scan_counter(zk_u32 mode, zk_u32 counter) override;
    void get_di(zk_u32 port, zk_u32 count, zk_u32* values) override;
    void set_do(zk_u32 port, zk_u32 count, const zk_u32* values) override;
    void set_ao(zk_u32 channel, zk_u32 count, const zk_u32* codes) override;
    void start_acquisition(zk_u32 mode) override;
    void prepare_acquisition() override;
    void acquisition_body() override;

    // Page 0, MPU stopped, counter modes rewritten.
    virtual void initialize_card();
    // Stores a counter's mode in counter_modes; writes no register
    // (config_scan_counter calls it under the counter modes' lock).
    virtual void set_counter_mode(zk_u32 mode, zk_u32 counter);
    // Seconds one list entry takes at least.
    virtual double min_sampling_period();
    // Seconds a range adds to each of its entries.
    virtual double range_delay(zk_u32 range);
    // Seconds the group changes of one scan of list add.
    virtual double multiplexer_delay(std::span<const ChannelEntry> list);
    virtual void clear_channel_registers();
    virtual void write_delay_registers();
    // Writes the run's channel list, its timing and (timed mode) the scan divider.
    virtual void program_channel_list();
    // The MPU's next write address; Error 154 when its high byte never holds still.
    virtual zk_u32 read_mpu_address();
    virtual void write_mpu_page(zk_u32 page);

    // The divider of the 2 MHz scan clock for a scan frequency: the longest
    // period not longer than the one asked for, 1..65535.
    static zk_u32 scan_divider_for(double frequency);

    // The clock (nanoseconds) a timed run judges how far the MPU can have
    // come by: the host's unless set; set while no run goes.
    void set_overrun_clock(TickClock clock) { overrun_clock_ = std::move(clock); }

protected:
    PciMrv4x(int memory_size, zk_u32 memory_mode_bits);

    // One scan of the list this device programmed (hardware-only mode).
    SingleReadings single_readings() const override { return SingleReadings::hardware_only; }
    void read_single(const SingleReading& reading, zk_u32* values, zk_u32 count) override;

    // The acquisition body's state while it runs: the read address in the
    // sample memory, the words not yet part of a whole scan and the frames
    // being assembled. Made by a running acquisition (after prepare_acquisition).
    class SampleReader {
    public:
        // watch_overrun: in timed mode, a word the MPU may have written over
        // before it was read ends the body with Error 104, after the whole
        // scans read ahead of it.
        SampleReader(PciMrv4x& card, bool watch_overrun);
        // One poll: the MPU's address, the new words, whole scans pushed as frames.
        void pass();
        // Back to the first word of the memory (benchmarks read it again).
        void rewind() {
            last_ = 0;
            taken_ = 0;
        }

    private:
        PciMrv4x& card_;
        MrvScanLayout layout_;
        CyclicBuffer<zk_u32> ring_;
        std::vector<zk_u32> frames_;
        zk_u32 last_ = 0;   // byte address of the next word to copy; the MPU starts at 0
        uint64_t taken_ = 0; // words copied since the start: the run's word at last_
        bool watching_ = false;
        // Where the MPU was last seen, from which the bound tells how far it
        // can have come since.
        MrvOverrunWatch watch_;
    };

    // A delay parameter in microseconds; Error 11 when it is no delay the
    // card can take (only a value edited into the map directly can be).
    double delay_parameter(int id) const;
    // Copies one delay from the alias; Error 11 (nothing copied) for a bad one.
    static MrvScanLayout scan_layout(std::span<const ChannelEntry> list);

    int memory_size;          // bytes of sample memory
    zk_u32 memory_mode_bits;  // ORed into the continuous mode commands
    zk_u32 page_shadow = 0;   // the page last written
    zk_u32 counter_modes = 0; // the counter mode register as kept here; under counter_modes_mutex_

private:
    // Writes a mode command and waits until the MPU is ready (Errors 151,
    // 152); returns the earliest time, by the overrun clock, it can have
    // become ready.
    int64_t start_mpu(zk_u32 command);
    // Copies the words from byte address from up to to into ring; returns
    // to. With a watch, it stops at the first word the MPU may have written
    // over before it was read (counted from from) and returns its address.
    zk_u32 copy_samples(zk_u32 from, zk_u32 to, CyclicBuffer<zk_u32>& ring, const MrvOverrunWatch* watch = nullptr);
    // Turns the whole scans in ring into frames in list order and pushes them.
    void push_scans(CyclicBuffer<zk_u32>& ring, zk_u32* frames, const MrvScanLayout& layout);

    // Zk_Config_ScanCounter may set a mode while the body rewrites the
    // register at a run's end: each change and its register write are one step.
    CopyableMutex counter_modes_mutex_;
    // Set by prepare_acquisition for the body it starts.
    zk_u32 programmed_divider_ = 0;
    double programmed_entry_time_ = 0.0; // seconds one entry of the programmed list takes at least
    int64_t mpu_ready_ns_ = 0;
    TickClock overrun_clock_ = host_tick_clock(); // a test may set the card's own
};

// MRV-4657, MRV-4257: 256 bytes of memory, no delays.
class PciMrv4x57 : public PciMrv4x {
public:
    void load_configured_parameters() override {}
    double range_delay(zk_u32) override { return 0.0; }
    double multiplexer_delay(std::span<const ChannelEntry>) override { return 0.0; }
    void write_delay_registers() override {}

protected:
    PciMrv4x57();
};

// MRV-4667, MRV-4267 (AL, AS, EL): 64 KiB of memory, delays.
class PciMrv4x67 : public PciMrv4x {
public:
protected:
    PciMrv4x67();
};

// MRV-4367: as the MRV-4x67 cards, with averaging.
class PciMrv4367 : public PciMrv4x {
public:
    // Also takes the configured averaging when parameter 130 says so.
    void load_configured_parameters() override;
    double min_sampling_period() override;
    void program_channel_list() override;

protected:
    PciMrv4367();
};

// What a model adds to its branch.
struct MrvModel {
    const char* type_name;
    const DescriptorRow* model_rows;  // maximum scan frequency, valid bits
    const DescriptorRow* output_rows; // the analog outputs; null on cards without
};

// A model: a plain copyable object, so a composite card can hold one.
template <class Branch, const MrvModel& Model>
class PciMrvCard : public DeviceModel<PciMrvCard<Branch, Model>, Branch> {
public:
    PciMrvCard() {
        this->register_info(Model.model_rows);
        if (Model.output_rows) this->register_info(Model.output_rows);
    }
    const char* type_name() const override { return Model.type_name; }
};

extern const MrvModel mrv_4657al, mrv_4657as, mrv_4257al, mrv_4257as, mrv_4667al, mrv_4667as, mrv_4267al,
    mrv_4267as, mrv_4667el, mrv_4267el, mrv_4367al, mrv_4367as;

using PciMrv4657al = PciMrvCard<PciMrv4x57, mrv_4657al>;
using PciMrv4657as = PciMrvCard<PciMrv4x57, mrv_4657as>;
using PciMrv4257al = PciMrvCard<PciMrv4x57, mrv_4257al>;
using PciMrv4257as = PciMrvCard<PciMrv4x57, mrv_4257as>;
using PciMrv4667al = PciMrvCard<PciMrv4x67, mrv_4667al>;
using PciMrv4667as = PciMrvCard<PciMrv4x67, mrv_4667as>;
using PciMrv4267al = PciMrvCard<PciMrv4x67, mrv_4267al>;
using PciMrv4267as = PciMrvCard<PciMrv4x67, mrv_4267as>;
using PciMrv4667el = PciMrvCard<PciMrv4x67, mrv_4667el>;
using PciMrv4267el = PciMrvCard<PciMrv4x67, mrv_4267el>;
using PciMrv4367al = PciMrvCard<PciMrv4367, mrv_4367al>;
using PciMrv4367as = PciMrvCard<PciMrv4367, mrv_4367as>;

// The descriptor tables of the family (mrv_tables.cpp).
extern const DescriptorRow mrv_common_info[];
extern const DescriptorRow mrv_parameters_all[];     // 8..13
extern const DescriptorRow mrv_parameters_delays[];  // 0, 70..76
extern const DescriptorRow mrv_parameters_averaging[]; // 130, 131
