#include "core/generic_device.h"

#include <cstdint>

#include "core/file_logger.h"
#include "core/translations.h"
#include "core/utilities.h"

GenericDevice::GenericDevice() {
    register_info(generic_device_info);
    register_parameters(generic_device_parameters);
}

GenericDevice::GenericDevice(const GenericDevice& other)
    : serial_number(other.serial_number),
      unique_identifier(other.unique_identifier),
      readable_unique_identifier(other.readable_unique_identifier),
      problem_text(other.problem_text),
      info(other.info),
      parameters(other.parameters) {}

GenericDevice::~GenericDevice() { end_threads(); }

void GenericDevice::end_threads() noexcept {
    stop_acquisition_flag.store(true);
    stop_data_request_flag.store(true);
    parking.release_all();
    {
        std::lock_guard lock(buffer_mutex);
    }
    data_condition.notify_all();
    // A thread cannot join itself; one that destroys its own device is let go.
    for (std::thread* thread : {&data_request_thread_object, &acquisition_thread_object}) {
        if (!thread->joinable()) continue;
        if (thread->get_id() == std::this_thread::get_id()) thread->detach();
        else thread->join();
    }
}

bool GenericDevice::is_available() {
    if (opened || !is_usable_type()) return false;
    try {
        open();
        close();
        return true;
    } catch (...) {
        return false;
    }
}

void GenericDevice::load_configured_parameter(int id) {
    if (!alias_parameters) return;
    const auto found = alias_parameters->find(id);
    if (found == alias_parameters->end()) {
        main_log().log("%s: the alias sets no parameter %d, the default stays", type_name(), id);
        return;
    }
    Parameter& record = parameters[id];
    record = found->second;
    record.param = id;
}

void GenericDevice::load_configured_parameters() { load_configured_parameter(parameter_ignore_nonexistent_ports); }

void GenericDevice::open() {
    GenericDevice::load_configured_parameters();
    opened = true;
}

void GenericDevice::close() {
    if (!opened) return;
    opened = false;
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
}

void GenericDevice::get_parameter(int id, double* num, char* text, int* type) {
    ::get_parameter(parameters, id, num, text, type);
}

void GenericDevice::set_parameter(int id, double num, const char* text, int type) {
    ::set_parameter(parameters, id, num, text, type);
}

void GenericDevice::not_supported() { throw Error(3); }

void GenericDevice::read_register(zk_u32, int*) { not_supported(); }
void GenericDevice::write_register(zk_u32, zk_u32) { not_supported(); }
void GenericDevice::config_scan_counter(zk_u32, zk_u32) { not_supported(); }
void GenericDevice::get_di(zk_u32, zk_u32, zk_u32*) { not_supported(); }
void GenericDevice::set_do(zk_u32, zk_u32, const zk_u32*) { not_supported(); }
void GenericDevice::set_ao(zk_u32, zk_u32, const zk_u32*) { not_supported(); }
void GenericDevice::single_acquisition(zk_u32*, zk_u32) { not_supported(); }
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
DeviceParametersPanel* GenericDevice::create_parameters_panel() { not_supported(); }

void GenericDevice::set_irq_timer_frequency(double* frequency) {
    if (!frequency) throw Error(10);
    irq_timer_frequency = *frequency;
}

bool GenericDevice::ignore_nonexistent_ports() {
    double num = 0.0;
    char text[ZK_TEXT_SIZE]; // a configured text beside the number is not an error
    int type = 0;
    get_parameter(parameter_ignore_nonexistent_ports, &num, text, &type);
    return (type & parameter_has_number) && num != 0.0;
}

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

void GenericDevice::get_info(int id, double* num, char* text, int* type) const {
    if (!type) throw Error(10, "type_of_result");
    if (num) *num = 0.0;
    if (text) text[0] = '\0';
    const auto found = info.find(id);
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
