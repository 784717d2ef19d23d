#pragma once
// The base of every device class: identity, information and parameter maps,
// the channel list and the buffered acquisition engine that the families feed
// with their hardware steps.
#include <array>
#include <atomic>
#include <bitset>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "core/channel_list.h"
#include "core/channel_rules.h"
#include "core/cyclic_buffer.h"
#include "core/descriptor_table.h"
#include "core/device_waits.h"
#include "core/error.h"
#include "core/parameter.h"
#include "core/thread_parking.h"
#include "zorek_lyn36.h"

class DeviceParametersPanel; // a widget; the core includes no GUI
class GenericDevice;

// Creates a new device object of one model.
using DeviceFactory = std::unique_ptr<GenericDevice> (*)();

// A device class names its parameters panel by a key (its family's
// descriptor holds it); the widgets are built by a factory that the program
// showing them registers (the core links no Qt). The factory returns a new
// panel without parent, or null when the program has no panel of that key.
using ParametersPanelFactory = DeviceParametersPanel* (*)(const char* panel_key);

// Acquisition modes given to start_acquisition; families may accept more.
constexpr zk_u32 acquisition_idle = 0;
constexpr zk_u32 acquisition_hardware_only = 1; // no buffer, no thread
constexpr zk_u32 acquisition_timed = 2;         // into the buffer; needs the sampling frequency

constexpr int default_buffer_capacity = 800000;

class GenericDevice {
public:
    GenericDevice();
    // A copy has the identity and both maps; everything else starts afresh:
    // closed, no alias link, idle, no buffer, empty channel list.
    GenericDevice(const GenericDevice& other);
    GenericDevice& operator=(const GenericDevice&) = delete;
    // Owners close first; this still stops and joins what runs, so a forgotten
    // close never ends the process.
    virtual ~GenericDevice();

    virtual std::unique_ptr<GenericDevice> clone() const = 0;
    // The model name: device type in the configuration and in type lists.
    virtual const char* type_name() const = 0;
    // False only for placeholders of hardware the library cannot drive.
    virtual bool is_usable_type() const { return true; }
    // Reads the hardware identity of a newly found device.
    virtual void identify() = 0;
    // A closed, attached device whose found twin was just scanned again takes
    // over where that hardware sits now (a card index may shift after cards
    // are added or removed).
    virtual void follow_found_device(const GenericDevice& found) { (void)found; }
    // Can the device be opened now (tries open and close; never throws).
    virtual bool is_available();
    // Copies the alias's configured values into parameters.
    virtual void load_configured_parameters();
    virtual void open();
    // Stops a data request and the acquisition, joins the device's threads,
    // then releases the hardware. Error 100 on one of the device's own threads
    // (nothing changes: a thread cannot join itself, and the hardware must not
    // go while it runs); otherwise the device is closed even when a step
    // fails, and that step's Error is thrown afterwards.
    virtual void close();
    // True on a thread this device runs: its acquisition or data-request
    // thread, or one a family adds.
    virtual bool runs_on_this_thread() const { return on_acquisition_thread() || on_data_request_thread(); }
    virtual std::string info_text() { return {}; }

    // Opens the device on creation (a failing open leaves nothing to close)
    // and closes it at the end when it is open; a failing close at the end
    // is dropped, since nothing can be reported from there.
    class ScopeOpener {
    public:
        explicit ScopeOpener(GenericDevice& device) : device_(device) { device_.open(); }
        ScopeOpener(const ScopeOpener&) = delete;
        ScopeOpener& operator=(const ScopeOpener&) = delete;
        ~ScopeOpener() {
            if (!device_.opened) return;
            try {
                device_.close();
            } catch (...) {
            }
        }

    private:
        GenericDevice& device_;
    };
    // The operations below the C interface's. The export shell checks the
    // C arguments' pointers first (an array wherever a count asks for
    // values, every output it needs); an operation checks what depends on
    // the device: ports, counters and entries against its tables, numbers
    // and texts against the parameters' records.
    virtual void get_parameter(int id, double* num, char* text, int* type);
    // Checks the number first (check_parameter: nothing is stored when it fails).
    virtual void set_parameter(int id, double num, const char* text, int type);
    // Error 11 unless num is a number parameter id of this device can take:
    // check_parameter_number, and families add their own ranges (delays).
    // The parameters dialogs ask it of every number they would store.
    virtual void check_parameter(int id, double num) const;
    virtual void apply_parameters() {}
    virtual void read_register(zk_u32 offset, int* value);
    virtual void write_register(zk_u32 offset, zk_u32 value);
    // Error 3: only cards with an interval timer have one to set.
    virtual void set_irq_timer_frequency(double* frequency);
    virtual void clear_acquisition_config();
    // Checks the entry against channel_rules (check_channel_entry), then
    // stores it under the list's lock (the rules' in_list runs there).
    virtual void configure_channel(zk_u32 param0, zk_u32 param1, zk_u32 index, int count);
    // What the device's channel list takes; none: any entry (placeholders
    // and devices of tests).
    virtual std::optional<ChannelRules> channel_rules() const { return std::nullopt; }
    virtual void check_acquisition_config();
    // Clamps through clamp_sampling_frequency, stores the result and hands it back.
    virtual void set_sampling_frequency(double* frequency);
    // The rate a timed acquisition runs at for frequency with the channel list
    // given and the parameters as they are now; the base keeps it. A timed
    // start clamps the stored frequency again with its own list: the list and
    // the parameters may have changed since.
    virtual double clamp_sampling_frequency(double frequency, std::span<const ChannelEntry> list) {
        (void)list;
        return frequency;
    }
    virtual void config_scan_counter(zk_u32 mode, zk_u32 counter);
    virtual void get_di(zk_u32 port, zk_u32 count, zk_u32* values);
    virtual void set_do(zk_u32 port, zk_u32 count, const zk_u32* values);
    virtual void set_ao(zk_u32 channel, zk_u32 count, const zk_u32* codes);
    // Which states a family's single reading works in.
    enum class SingleReadings {
        none,                // not supported (Error 3)
        any_time,            // reads the hardware directly: idle and during any run
        not_while_streaming, // idle and in mode 1; Error 100 while a run streams
        hardware_only,       // the list a start in mode 1 programmed: Error 101 idle
                             // with a list (nothing read without one), 100 while streaming
    };
    // The one single reading of every family: the state checked by the
    // family's rule, the list taken (the run's; idle, the list as it is, which
    // must be complete and pass check_channel_list), then read_single. A
    // reading whose run a stop or close ends meanwhile fails with Error 101,
    // whatever it read.
    virtual void single_acquisition(zk_u32* values, zk_u32 count);
    // Programs and starts the hardware; runs on the caller's thread.
    virtual void prepare_acquisition() {}
    // Moves samples from the hardware into the buffer with push_samples until
    // stop_acquisition_flag is set; runs on the acquisition thread.
    virtual void acquisition_body() {}
    virtual int buffer_capacity() { return default_buffer_capacity; }
    virtual void start_acquisition(zk_u32 mode);
    // Sets the stop flag and, unless called by the acquisition thread itself,
    // joins that thread. Families extend it to join threads of their own.
    virtual void stop_acquisition_thread();
    // After a run that its own error ended, the stop completes, then throws
    // that error, once (a close, which stops too, swallows it).
    virtual void stop_acquisition();
    virtual int buffered_count();
    // requested: in, the samples wanted; out, the samples taken.
    virtual void read_buffer(zk_u32* destination, int* requested);
    virtual void config_irq_generation(zk_u32 enable, zk_u32 mask);
    virtual void wait_for_irq(zk_u32 timeout_ms, int* status, int* timed_out);
    virtual void load_counter(zk_u32 mode);
    virtual void get_counter(zk_u32* values, zk_u32 first, zk_u32 count, int from_cache);
    virtual void set_counter(const zk_u32* values, zk_u32 first, zk_u32 count);
    virtual void save_counter();
    virtual void start_counter(zk_u32 counter);
    virtual void stop_counter(zk_u32 counter);
    virtual void save_start_stop_counter();
    virtual void load_counter_status();
    virtual void get_counter_status(zk_u32 counter, zk_u32 what, int* out);
    virtual void set_counter_parameters(zk_u32 counter, zk_u32 kind, zk_u32 value);
    virtual void save_counter_parameters();
    // The factory of this object's model (DeviceModel); null for bases.
    virtual DeviceFactory model_factory() const { return nullptr; }
    // The key of the panel that edits this model's parameters; null (none)
    // for bases and placeholders.
    virtual const char* parameters_panel() const { return nullptr; }
    // A new panel without parent that edits this model's parameters, from the
    // registered factory: Error 3 for a class without a panel, without a
    // factory, or when the factory has no panel of that key.
    virtual DeviceParametersPanel* create_parameters_panel();
    // The process's panel factory (null: none). Registered by explicit calls
    // of the program or library that loads the widgets.
    static void register_parameters_panel_factory(ParametersPanelFactory factory);
    // Parameter 280: requests beyond the hardware are cut instead of refused.
    virtual bool ignore_nonexistent_ports();

    [[noreturn]] static void not_supported();
    // How many of count ports from first a request may touch (Error 5 when
    // the range leaves the available ones, unless parameter 280 is set).
    zk_u32 clamp_port_range(zk_u32 first, zk_u32 count, zk_u32 available);
    bool has_other_identity(const GenericDevice& other) const {
        return unique_identifier != other.unique_identifier;
    }
    void register_info(const DescriptorRow* table) { register_rows(info, table); }
    // The number of an information item (core/information_items.h), 0 when
    // the device has no such item.
    double info_number(int id) const;
    void register_parameters(const DescriptorRow* table) {
        std::lock_guard lock(parameters_mutex);
        register_rows(parameters, table);
    }
    // A parameter's number, 0.0 when the device lacks it (nothing is added).
    double parameter_number(int id) const;
    // The parameter map is reached only through these, under its lock: a
    // caller may read one while another thread sets one.
    // A copy of the whole map (inline: the widgets library reaches it without the core).
    ParameterMap parameter_map() const {
        std::lock_guard lock(parameters_mutex);
        return parameters;
    }
    // The record of id; none when the map lacks it.
    std::optional<Parameter> parameter_record(int id) const;
    // Stores record under its id, inserting it when missing (puts back a kept value).
    void put_parameter(const Parameter& record);
    // The whole map replaced (a copy of a device that stands for an alias's values).
    void replace_parameters(ParameterMap map);
    // Runs edit(ParameterMap&) under the lock; edit must not call the device.
    template <class Edit>
    void edit_parameter_map(Edit&& edit) {
        std::lock_guard lock(parameters_mutex);
        edit(parameters);
    }
    // The information query: labels translated, texts in Windows-1250.
    void get_info(int id, double* num, char* text, int* type) const;

    // Calls callback with blocks of whole frames from the buffer, on a thread
    // of its own; total and block count samples (total < 0: no limit).
    void start_data_request(AcquisitionCallback callback, int total, int block, zk_u32 id, void* user);
    // The same, with the producer held for the duration of each callback.
    void start_data_request_sync(AcquisitionCallback callback, int total, int block, zk_u32 id, void* user);
    void stop_data_request();

    zk_u32 current_acquisition_mode() const { return acquisition_mode.load(); }
    // The length the channel list declares now.
    int configured_channel_count() const { return channel_list_.size(); }
    double current_sampling_frequency() const { return sampling_frequency.load(); }
    // Samples pushed since the start, the discarded first frame included.
    int64_t samples_pushed();

    std::string serial_number;
    std::string unique_identifier;
    std::string readable_unique_identifier;
    std::string problem_text;
    ParameterMap info;
    ParameterMap* alias_parameters = nullptr; // owned by the configured device
    std::atomic<bool> opened{false};
    // Set by the owner when it takes an open device out of service, until its
    // one close completes: no new call reaches it meanwhile, no other close
    // runs, and no open of the device or of its hardware begins.
    std::atomic<bool> closing{false};
    // Waits until the close in progress (if any) has completed: Error 100,
    // without waiting, when that could close a cycle of waits.
    void wait_until_closed();

    // Calls from the C interface hold this shared while they run; the owner's
    // close holds it exclusively, so the hardware never goes under a call.
    std::shared_mutex& call_mutex() { return calls; }
    // The owner's close of a device it took out of service (closing set):
    // Error 100 on one of the device's own threads, or when waiting for it
    // could close a cycle of waits; otherwise stops and joins the device's
    // threads, waits for the calls in progress, then closes (a failing
    // step's Error is thrown afterwards) and clears closing.
    void close_for_owner();

protected:
    // One single reading: the list it reads, and the run it was taken in.
    struct SingleReading {
        ChannelSnapshot list;
        zk_u32 mode = acquisition_idle; // idle: taken without a run
        uint64_t run = 0;
    };
    virtual SingleReadings single_readings() const { return SingleReadings::none; }
    // Reads the first min(count, list size) entries of reading.list into values.
    virtual void read_single(const SingleReading& reading, zk_u32* values, zk_u32 count);
    // A stop or close has ended the run the reading was taken in; never for
    // a reading taken idle. Waits of a reading end on it.
    bool run_ended(const SingleReading& reading) const;
    // The running acquisition's list as a reading, for bodies that take their
    // frames as single readings.
    SingleReading run_reading() const;
    // The list the running acquisition was started with: for
    // prepare_acquisition, buffer_capacity and the body (empty before a start).
    const std::vector<ChannelEntry>& run_channels() const;
    // A family's rules over a whole list, at every start and at an idle single
    // reading (Error 110 for an input named twice, ...); the base has none.
    virtual void check_channel_list(std::span<const ChannelEntry> list) const { (void)list; }
    // The start of every digital input, in one order: the range checked
    // against available ports (clamp_port_range: Error 5 before anything is
    // written), then count values zeroed. Returns how many ports to read.
    zk_u32 begin_port_read(zk_u32 port, zk_u32 count, zk_u32 available, zk_u32* values);

    // Called by acquisition bodies: stores samples behind the first frame of
    // the start; returns how many were stored. A full buffer sets the
    // overflow and stops the body.
    int push_samples(const zk_u32* samples, int n);
    // Samples waiting in the buffer (0 without one); for bodies that pace.
    int buffered_samples();
    // The load step of one id: the alias's record replaces the device's;
    // an alias lacking it keeps the default and logs a line.
    void load_configured_parameter(int id);
    // The alias's records of ids, copied all or none: every record present
    // passes check first (its Error leaves the parameters as they were); an
    // id the alias lacks is Error 9 when required, else its default stays.
    using ValueCheck = void (*)(int id, double value);
    void load_configured_values(std::span<const int> ids, bool required, ValueCheck check = nullptr);
    // Sets both stop flags, releases the producer and joins both threads.
    // Derived destructors whose bodies use their own members call it first.
    void end_threads() noexcept;
    // For acquisition bodies: waits up to duration, and no longer once the
    // acquisition is stopped. False when it is stopped.
    bool pause_unless_stopped(std::chrono::microseconds duration);
    bool on_acquisition_thread() const { return acquisition_thread_id.load() == std::this_thread::get_id(); }
    bool on_data_request_thread() const { return data_request_thread_id.load() == std::this_thread::get_id(); }

    std::atomic<bool> stop_acquisition_flag{false};
    std::atomic<bool> stop_data_request_flag{false};
    std::atomic<bool> synchronous_callbacks{false};
    std::atomic<zk_u32> acquisition_mode{acquisition_idle};
    std::atomic<double> sampling_frequency{-1.0}; // hertz; -1.0 while unset
    double irq_timer_frequency = 1.0;             // hertz

    // A turn at a family's own lock around its starts and stops, taken like
    // run_control: the wait for the device is registered before the lock
    // (Error 100 when it could close a cycle), and the holder counts as one
    // of the device's threads. Families refuse their own threads first.
    class FamilyTurn;

private:
    // A turn at run_control: the wait for it is registered first (Error 100
    // when it could close a cycle), and the holder counts as one of the
    // device's threads.
    class RunTurn;

    struct DataRequest {
        AcquisitionCallback callback;
        int64_t total;
        int block;       // whole frames
        int frame_width; // channels per frame
        zk_u32 id;
        void* user;
        bool synchronous;
        std::vector<zk_u32> work;
    };

    void begin_data_request(AcquisitionCallback callback, int total, int block, zk_u32 id, void* user,
                            bool synchronous);
    void end_data_request();
    void data_request_thread(DataRequest request) noexcept;
    void run_data_request(DataRequest& request);
    void acquisition_thread() noexcept;
    void stop_threads_for_close() noexcept;
    void record_failure(const Error& failure);
    void create_buffer();
    void delete_buffer();
    // At a start: the complete list, checked by the family, becomes the run's.
    ChannelSnapshot take_run_list();
    SingleReading take_single_reading(SingleReadings rule) const;

    std::shared_mutex calls;
    // The list callers edit; families see only copies.
    ChannelList channel_list_;
    // The run's list and its number (one more at every start): set by a start
    // before its mode, read by single readings on any thread.
    mutable std::mutex run_list_mutex_;
    ChannelSnapshot run_list_;
    std::atomic<uint64_t> run_number_{0};
    // The parameter operations: a caller may read one while another thread
    // sets one (a copy of the device gets its own).
    mutable std::mutex parameters_mutex;
    ParameterMap parameters; // under parameters_mutex
    std::mutex pause_mutex;
    std::condition_variable pause_condition; // a stop ends every pause
    // Serialises starts and stops of the acquisition and of data requests:
    // the thread objects are assigned by one and joined by the other.
    std::mutex run_control;
    std::thread acquisition_thread_object;
    std::thread data_request_thread_object;
    std::atomic<std::thread::id> acquisition_thread_id{};
    std::atomic<std::thread::id> data_request_thread_id{};
    ThreadParking parking;
    // closing's end, for the opens that wait for it.
    std::mutex lifecycle_mutex;
    std::condition_variable lifecycle_condition;

    // buffer_mutex guards buffer, overflow, sample_counter, acquisition_error
    // and request_block.
    std::mutex buffer_mutex;
    std::condition_variable data_condition; // samples arrived, the run failed, or a data request stops
    std::unique_ptr<CyclicBuffer<zk_u32>> buffer;
    bool overflow = false;
    int64_t sample_counter = 0;
    int request_block = 0; // samples a block of the running data request; 0: none runs
    std::atomic<int> acquisition_failed{0};
    Error acquisition_error{-1, "%s", ""};
};

class GenericDevice::RunTurn {
public:
    explicit RunTurn(GenericDevice& device) : wait_(&device), lock_(device.run_control), member_(&device) {}
    RunTurn(const RunTurn&) = delete;
    RunTurn& operator=(const RunTurn&) = delete;

private:
    DeviceWait wait_;
    std::lock_guard<std::mutex> lock_;
    DeviceMembership member_;
};

class GenericDevice::FamilyTurn {
public:
    FamilyTurn(GenericDevice& device, std::mutex& lock) : wait_(&device), lock_(lock), member_(&device) {}
    FamilyTurn(const FamilyTurn&) = delete;
    FamilyTurn& operator=(const FamilyTurn&) = delete;

private:
    DeviceWait wait_;
    std::lock_guard<std::mutex> lock_;
    DeviceMembership member_;
};
