/*
 * Implements what every device shares: copying identity and tables but not threads or locks, and
 * stopping and joining the acquisition and data-request threads. It also provides open and close,
 * including an owner-driven close that other threads can wait for, and locked access to the
 * parameter map, with values loaded from an alias. Unsupported features throw Error 3 by default,
 * and port-range and info lookups are offered to models.
 */
#include "core/generic_device.h"

#include <algorithm>
#include <cstdint>

#include "core/file_logger.h"
#include "core/translations.h"
#include "core/utilities.h"

GenericDevice::GenericDevice() {
    register_info(generic_device_info);
    register_parameters(generic_device_parameters);
}

// Members not listed, among them the threads, mutexes, flags and buffer, are default-initialised
// in the copy.
GenericDevice::GenericDevice(const GenericDevice& other)
    : serial_number(other.serial_number),
      unique_identifier(other.unique_identifier),
      readable_unique_identifier(other.readable_unique_identifier),
      problem_text(other.problem_text),
      info(other.info),
      parameters(other.parameter_map()) {}

GenericDevice::~GenericDevice() { end_threads(); }

void GenericDevice::end_threads() noexcept {
    // Both flags are raised before any wake-up, so each woken thread sees that it must end.
    stop_acquisition_flag.store(true);
    stop_data_request_flag.store(true);
    parking.release_all();
    {
        // Taking and dropping each mutex means a thread that tested its flag under that lock is
        // either already waiting or will see the flag, so the notifications below are not lost.
        std::lock_guard lock(buffer_mutex);
    }
    {
        std::lock_guard lock(pause_mutex);
    }
    pause_condition.notify_all();
    data_condition.notify_all();
    // A thread cannot join itself; one that destroys its own device is let go.
    for (std::thread* thread : {&data_request_thread_object, &acquisition_thread_object}) {
        if (!thread->joinable()) continue;
        if (thread->get_id() == std::this_thread::get_id()) thread->detach();
        else thread->join();
    }
}

bool GenericDevice::is_available() {
    // Only a closed, usable device is probed by a full open and close; any exception from either
    // reports false.
    if (opened || closing || !is_usable_type()) return false;
    try {
        open();
        close();
        return true;
    } catch (...) {
        return false;
    }
}

void GenericDevice::load_configured_parameter(int id) { load_configured_values(std::span<const int>(&id, 1), false); }

void GenericDevice::load_configured_values(std::span<const int> ids, bool required, ValueCheck check) {
    if (!alias_parameters) return;
    // Every id is checked before any is stored, so a missing required id or a throwing check
    // leaves the parameters unchanged.
    std::vector<std::pair<int, Parameter>> taken;
    for (const int id : ids) {
        const auto found = alias_parameters->find(id);
        if (found == alias_parameters->end()) {
            if (required) throw Error(9);
            main_log().log("%s: the alias sets no parameter %d, the default stays", type_name(), id);
            continue;
        }
        if (check) check(id, found->second.num);
        taken.emplace_back(id, found->second);
    }
    std::lock_guard lock(parameters_mutex);
    for (auto& [id, value] : taken) {
        // The stored record takes the requested id, whatever param the alias record carried.
        value.param = id;
        parameters[id] = std::move(value);
    }
}

void GenericDevice::load_configured_parameters() { load_configured_parameter(parameter_ignore_nonexistent_ports); }

void GenericDevice::open() {
    // The qualified call always runs this class's version, never a model's override.
    GenericDevice::load_configured_parameters();
    opened = true;
}

void GenericDevice::close() {
    // Refused from the device's own threads, because closing joins them.
    if (runs_on_this_thread()) throw Error(100);
    if (!opened) return;
    opened = false;
    stop_threads_for_close();
}

void GenericDevice::stop_threads_for_close() noexcept {
    // Each stop on its own: a failing data-request stop must not leave the
    // acquisition running on released hardware.
    try {
        stop_data_request();
    } catch (...) {
    }
    try {
        stop_acquisition();
    } catch (...) {
    }
    // Whatever the stops left (a run that ended on its own), nothing of this
    // device runs once the hardware goes.
    end_threads();
}

void GenericDevice::close_for_owner() {
    // However this method leaves, even by an Error, the guard clears closing under lifecycle_mutex
    // and wakes wait_until_closed.
    struct ClosingEnds {
        GenericDevice& device;
        ~ClosingEnds() {
            {
                std::lock_guard lock(device.lifecycle_mutex);
                device.closing.store(false);
            }
            device.lifecycle_condition.notify_all();
        }
    } ends{*this};
    if (runs_on_this_thread()) throw Error(100);
    // The owner registered this wait when it took the device out of service.
    DeviceWait wait(this);
    DeviceMembership closer(this);
    // The threads first, without the call lock: a callback may be inside a
    // call of its own, which must end for the thread to end.
    if (opened) stop_threads_for_close();
    // Held for the close itself, so it cannot overlap another call that holds calls.
    std::unique_lock lock(calls);
    close();
}

void GenericDevice::wait_until_closed() {
    // Registered first, so a wait that would close a cycle fails with Error 100 before blocking.
    DeviceWait wait(this);
    std::unique_lock lock(lifecycle_mutex);
    // closing is cleared under lifecycle_mutex, so the clear cannot slip between this test and the
    // wait.
    lifecycle_condition.wait(lock, [this] { return !closing.load(); });
}

void GenericDevice::get_parameter(int id, double* num, char* text, int* type) {
    std::lock_guard lock(parameters_mutex);
    ::get_parameter(parameters, id, num, text, type);
}

void GenericDevice::set_parameter(int id, double num, const char* text, int type) {
    check_parameter(id, num);
    std::lock_guard lock(parameters_mutex);
    ::set_parameter(parameters, id, num, text, type);
}

void GenericDevice::check_parameter(int id, double num) const { check_parameter_number(id, num); }

double GenericDevice::parameter_number(int id) const {
    std::lock_guard lock(parameters_mutex);
    const auto found = parameters.find(id);
    return found != parameters.end() ? found->second.num : 0.0;
}

std::optional<Parameter> GenericDevice::parameter_record(int id) const {
    std::lock_guard lock(parameters_mutex);
    const auto found = parameters.find(id);
    if (found == parameters.end()) return std::nullopt;
    return found->second;
}

void GenericDevice::put_parameter(const Parameter& record) {
    std::lock_guard lock(parameters_mutex);
    parameters[record.param] = record;
}

void GenericDevice::replace_parameters(ParameterMap map) {
    std::lock_guard lock(parameters_mutex);
    parameters = std::move(map);
}

// Each optional feature below ends in Error 3 unless a model overrides it.
void GenericDevice::not_supported() { throw Error(3); }

void GenericDevice::read_register(zk_u32, int*) { not_supported(); }
void GenericDevice::write_register(zk_u32, zk_u32) { not_supported(); }
void GenericDevice::config_scan_counter(zk_u32, zk_u32) { not_supported(); }
void GenericDevice::get_di(zk_u32, zk_u32, zk_u32*) { not_supported(); }
void GenericDevice::set_do(zk_u32, zk_u32, const zk_u32*) { not_supported(); }
void GenericDevice::set_ao(zk_u32, zk_u32, const zk_u32*) { not_supported(); }
void GenericDevice::config_irq_generation(zk_u32, zk_u32) { not_supported(); }
void GenericDevice::wait_for_irq(zk_u32, int*, int*) { not_supported(); }
void GenericDevice::load_counter(zk_u32) { not_supported(); }
void GenericDevice::get_counter(zk_u32*, zk_u32, zk_u32, int) { not_supported(); }
void GenericDevice::set_counter(const zk_u32*, zk_u32, zk_u32) { not_supported(); }
void GenericDevice::save_counter() { not_supported(); }
void GenericDevice::start_counter(zk_u32) { not_supported(); }
void GenericDevice::stop_counter(zk_u32) { not_supported(); }
void GenericDevice::save_start_stop_counter() { not_supported(); }
void GenericDevice::load_counter_status() { not_supported(); }
void GenericDevice::get_counter_status(zk_u32, zk_u32, int*) { not_supported(); }
void GenericDevice::set_counter_parameters(zk_u32, zk_u32, zk_u32) { not_supported(); }
void GenericDevice::save_counter_parameters() { not_supported(); }
namespace {
std::atomic<ParametersPanelFactory> panel_factory{nullptr};
} // namespace

void GenericDevice::register_parameters_panel_factory(ParametersPanelFactory factory) { panel_factory.store(factory); }

DeviceParametersPanel* GenericDevice::create_parameters_panel() {
    const char* key = parameters_panel();
    const ParametersPanelFactory factory = panel_factory.load();
    // No panel key, no registered factory, or a factory returning null all end as Error 3.
    if (!key || !factory) not_supported();
    DeviceParametersPanel* panel = factory(key);
    if (!panel) not_supported();
    return panel;
}

void GenericDevice::set_irq_timer_frequency(double*) { not_supported(); }

bool GenericDevice::ignore_nonexistent_ports() {
    double num = 0.0;
    char text[ZK_TEXT_SIZE]; // a configured text beside the number is not an error
    int type = 0;
    get_parameter(parameter_ignore_nonexistent_ports, &num, text, &type);
    // True only when the record has a number and it is non-zero; a text-only record counts as
    // false.
    return (type & parameter_has_number) && num != 0.0;
}

// Returns how many ports from first can be used. When first+count fits, count is returned if
// nonzero; otherwise, with ignoring on, the ports left before available are returned. Example:
// first 6, count 4, available 8 gives 2 with ignoring on, and Error 5 with it off. A count of 0,
// or nothing left, gives 0 only with ignoring on.
zk_u32 GenericDevice::clamp_port_range(zk_u32 first, zk_u32 count, zk_u32 available) {
    // 64-bit, so a first port near 2^32 cannot wrap back into the window.
    if (uint64_t(first) + count <= available) {
        if (count > 0) return count;
    } else if (ignore_nonexistent_ports()) {
        const zk_u32 rest = first < available ? available - first : 0;
        if (rest > 0) return rest;
    }
    if (!ignore_nonexistent_ports()) throw Error(5);
    return 0;
}

zk_u32 GenericDevice::begin_port_read(zk_u32 port, zk_u32 count, zk_u32 available, zk_u32* values) {
    const zk_u32 n = clamp_port_range(port, count, available);
    // All count entries are zeroed, not just n, so ports past the usable range read as 0; values
    // must hold count elements.
    std::fill_n(values, count, 0);
    return n;
}

double GenericDevice::info_number(int id) const {
    const auto found = info.find(id);
    return found == info.end() ? 0.0 : found->second.num;
}

void GenericDevice::get_info(int id, double* num, char* text, int* type) const {
    // type is required; num is required only when the record has a number; text is optional.
    if (!type) throw Error(10, "type_of_result");
    if (num) *num = 0.0;
    if (text) text[0] = '\0';
    const auto found = info.find(id);
    // An unknown id gives type 0, with num and text already cleared.
    if (found == info.end()) {
        *type = 0;
        return;
    }
    const Parameter& record = found->second;
    if (record.type & parameter_has_number) {
        if (!num) throw Error(10, "numerical_result");
        *num = record.num;
    }
    // Labels are stored in English; the catalog current now translates them.
    if ((record.type & parameter_has_text) && text)
        utf8_to_cp1250(text, ZK_TEXT_SIZE, translate_message(record.alnum.c_str()));
    *type = record.type;
}
