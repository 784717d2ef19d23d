#pragma once
// The MRV-4267CL, CS and CE cards behind an OX952 bridge: the MRV-4267 analog
// front end with a scan engine fed a list of 32-bit entries that delivers
// every scan as bytes into a FIFO, a 25 MHz scan clock with a 24-bit divider,
// two 32-bit counters, two input ports and one output port, on the CS two
// 16-bit analog outputs, and the interval timer and interrupts.
//
// Parameter 252 switches compatibility mode: the card then behaves as its
// OX9162 counterpart (MRV-4267AL, AS or EL), an object of which it holds but
// never opens: that type name, its port and counter limits, 12-bit output
// codes, 16-bit counters configured through the counter mode register, and
// no 32-bit counter operations (Error 3). A start latches the mode with the
// list's layout: a change during an acquisition takes effect at the next one.
//
// Kept as the cards are built: delays 70 to 76 have no upper limit (a delay
// byte stops at 255); a raw read of register 428 or 456 takes a byte from the
// card.
#include <deque>
#include <mutex>
#include <vector>

#include "core/cyclic_buffer.h"
#include "core/copyable_mutex.h"
#include "core/device_model.h"
#include "devices/pci/counter_bank.h"
#include "devices/pci/counter_command.h"
#include "devices/pci/mrv/mrv_card.h"
#include "devices/pci/pci_device_ox952.h"
#include "devices/pci/pci_timer_card.h"

// Parameter ids of the family beyond the MRV ones.
constexpr int mrv4267c_compatibility_mode = 252;

class PciMrv4267cx : public PciTimerCard<PciDeviceOx952> {
public:
    // Keeps the output value, counter modes and output enables; nothing
    // staged, no cache, an empty queue and ring, no programmed list.
    PciMrv4267cx(const PciMrv4267cx& other);

    const char* type_name() const override;
    // The counterpart this card stands in for in compatibility mode.
    virtual const GenericDevice& embedded_device() const = 0;
    virtual const char* own_type_name() const = 0;
    bool compatibility_mode() const;

    void open() override;
    // Parameter 0, the delays when it is set (each checked: Error 11 fails
    // the open), then 252.
    void load_configured_parameters() override;
    // Delays 70..76 below 0 or not finite are Error 11.
    void check_parameter(int id, double num) const override;
    void config_scan_counter(zk_u32 mode, zk_u32 counter) override;
    void get_di(zk_u32 port, zk_u32 count, zk_u32* values) override;
    void set_do(zk_u32 port, zk_u32 count, const zk_u32* values) override;
    void set_ao(zk_u32 channel, zk_u32 count, const zk_u32* codes) override;

    // No list longer than item 2010, refused first; inputs of the scan items
    // (bit 7 of the range: more settling), counters and ports as the card in
    // its mode counts them, and the value (768). The counterpart's counters
    // take 16-bit settings.
    std::optional<ChannelRules> channel_rules() const override;
    // Between item 2002 and what the list's scan time allows (item 2001 at most).
    double clamp_sampling_frequency(double frequency, std::span<const ChannelEntry> list) override;
    // Resets, programs the list and starts the engine: mode 1 single scans,
    // mode 2 timed, others scanning per trigger at the stored rate (the
    // slowest without one). Error 151 when the engine refuses; modes negative
    // as an int are Error 102 before any write.
    void prepare_acquisition() override;
    // Drains the FIFO and pushes whole scans; a FIFO overflow ends it with
    // Error 104 after every scan read from before the gap is pushed, and
    // nothing the card wrote after the gap is decoded.
    void acquisition_body() override;
    // Start and stop one at a time, so that a stop's command to the engine
    // never lands on the next run.
    void start_acquisition(zk_u32 mode) override;
    // The engine stops too, once the run has ended; a refused stop (from the
    // device's own threads, or while idle) touches nothing.
    void stop_acquisition() override;

    void load_counter(zk_u32 mode) override;
    void get_counter(zk_u32* values, zk_u32 first, zk_u32 count, int from_cache) override;
    void set_counter(const zk_u32* values, zk_u32 first, zk_u32 count) override;
    void save_counter() override;
    void load_counter_status() override;
    void get_counter_status(zk_u32 counter, zk_u32 what, int* out) override;
    void set_counter_parameters(zk_u32 counter, zk_u32 kind, zk_u32 value) override;
    void save_counter_parameters() override;

    // 25 MHz / f, 1..0xFFFFFF; the slowest for no rate.
    static zk_u32 divider_for(double frequency);
    // How many scans the body gathers before it decodes: about a tenth of a
    // second, at most 513, never more than the ring holds.
    static int decode_threshold(double frequency, int bytes_per_scan);

    static constexpr int ring_bytes = 32768;

protected:
    PciMrv4267cx();

    // Mode 1 only: one scan of the list the start programmed.
    SingleReadings single_readings() const override { return SingleReadings::hardware_only; }
    void read_single(const SingleReading& reading, zk_u32* values, zk_u32 count) override;

private:
    // One entry of a scan as the card delivers it.
    struct ScanEntry {
        enum class Kind { analog, counter, ports, value } kind;
        int bytes;
        int port; // which of the two port bytes (ports)
    };
    // The list as a start programmed it, with the mode it was programmed in.
    struct ScanLayout {
        std::vector<ScanEntry> entries;
        int bytes_per_scan = 0;
        bool compatibility = false;
    };

    // The divider of the rate rule: between what the list's scan time and
    // item 2001 allow and item 2002.
    zk_u32 scan_divider(double frequency, std::span<const ChannelEntry> list);
    void reset_acquisition_registers(bool compatibility);
    void write_output_registers(zk_u32 value);
    zk_u32 read_fifo_count();
    zk_u32 set_counter_mode(zk_u32 mode, zk_u32 counter);
    // Writes the list and its length, latching the layout (staging lock held).
    void program_channel_list(bool compatibility);
    void save_counter_locked();
    void start_timer();
    // Error 151 (the engine stopped again) when the card refused the start.
    void check_started();
    // Decodes one scan of bytes into values (at most count of them).
    void decode_scan(const unsigned char* bytes, zk_u32* values, zk_u32 count) const;
    // Moves up to the ring's free room of n FIFO bytes into the ring; how many.
    zk_u32 drain(CyclicBuffer<unsigned char>& ring, zk_u32 n);
    // Whether the FIFO lost bytes since the engine was started.
    bool fifo_overflowed();
    void push_scans(CyclicBuffer<unsigned char>& ring, std::vector<unsigned char>& scan, std::vector<zk_u32>& frame);
    void refuse_in_compatibility_mode() const;

    // Held by a start and a stop for their whole length.
    CopyableMutex start_stop_;
    // Counter state, staged and cached, changed by callers on any thread.
    CopyableMutex staging_;
    zk_u32 counter_modes[2] = {0, 0};
    CounterBank counter_bank_{0xFFFFFFFF}; // any 32-bit preset
    zk_u32 output_value = 0;
    zk_u32 counter_status[2] = {0, 0};
    std::deque<CounterCommand> counter_commands;
    bool output_enables[2] = {false, false};
    ScanLayout layout; // set by a start, read by the body and single scans
};

// What a model adds to the family.
struct Mrv4267cModel {
    const char* type_name;
    const DescriptorRow* output_rows; // the analog outputs; null on cards without
};

template <class Embedded, const Mrv4267cModel& Model>
class PciMrv4267cCard : public DeviceModel<PciMrv4267cCard<Embedded, Model>, PciMrv4267cx> {
public:
    PciMrv4267cCard() {
        if (Model.output_rows) this->register_info(Model.output_rows);
    }
    PciMrv4267cCard(const PciMrv4267cCard&) = default;
    const char* own_type_name() const override { return Model.type_name; }
    const GenericDevice& embedded_device() const override { return embedded_; }

private:
    Embedded embedded_;
};

extern const Mrv4267cModel mrv_4267cl, mrv_4267cs, mrv_4267ce;
using PciMrv4267cl = PciMrv4267cCard<PciMrv4267al, mrv_4267cl>;
using PciMrv4267cs = PciMrv4267cCard<PciMrv4267as, mrv_4267cs>;
using PciMrv4267ce = PciMrv4267cCard<PciMrv4267el, mrv_4267ce>;

extern const DescriptorRow mrv4267c_info[];
extern const DescriptorRow mrv4267c_parameters[];
