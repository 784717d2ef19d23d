/*
 * Implements the USB module base: identity comes from the interface with the smallest key, and
 * interfaces are opened and closed through the provider that found the module. open_interface
 * records each key it opens in opened_keys_, and the close methods act only on recorded keys. A
 * copy starts with an empty set, so it never closes what its original opened.
 */
#include "devices/usb/usb_device.h"

#include <exception>

#include "core/utilities.h"
#include "devices/family_descriptor.h"
#include "devices/usb/ftdi_d2xx_provider.h"

namespace {

// The bus item: number 1.0 and text "USB" (the PCI bus answers 0.0 and "PCI").
constexpr DescriptorRow usb_device_info[] = {
    {9001, 1.0, "USB", parameter_has_number | parameter_has_text},
    descriptor_end,
};

} // namespace

const char* UsbDevice::parameters_panel() const { return model_panel_key(model_factory()); }

UsbDevice::UsbDevice() { register_info(usb_device_info); }

UsbDevice::UsbDevice(const UsbDevice& other)
    : GenericDevice(other),
      interfaces(other.interfaces),
      vid(other.vid),
      pid(other.pid),
      provider(other.provider),
      d2xx_index(other.d2xx_index) {}

const UsbInterface& UsbDevice::main_interface() const {
    if (interfaces.empty()) throw Error(55);
    // std::map keeps keys in ascending order, so begin() is the smallest key: 930 comes before 931
    // on a WENO-9.
    return interfaces.begin()->second;
}

void UsbDevice::identify() {
    const UsbInterface& main = main_interface();
    vid = main.vid;
    pid = main.pid;
    serial_number = main.serial;
    d2xx_index = main.d2xx_index;
    // For example, vid 0x0403, pid 0xC250 and serial "A1" give "usb1_0403C250A1".
    unique_identifier = printf_to_string("usb1_%04X%04X%s", vid, pid, serial_number.c_str());
    readable_unique_identifier = printf_to_string("sn:%s", serial_number.c_str());
}

void UsbDevice::open_interface(int key) {
    const auto found = interfaces.find(key);
    if (found == interfaces.end()) throw Error(55);
    // The key is checked first, so a missing key reports Error 55 even when there is no provider.
    if (!provider) throw Error(4);
    provider->open(found->second);
    // The key is recorded only after the provider's open returns, so an open that throws leaves
    // nothing for the close methods to undo.
    opened_keys_.insert(key);
}

void UsbDevice::close_opened_interfaces() {
    std::exception_ptr first_failure;
    // Highest key first: a module's data interface goes before the control
    // interface that runs it.
    for (auto key = opened_keys_.rbegin(); key != opened_keys_.rend(); ++key) {
        // Each close runs in its own try, so one failure does not leave the remaining interfaces
        // open.
        try {
            provider->close(interfaces.at(*key));
        } catch (...) {
            if (!first_failure) first_failure = std::current_exception();
        }
    }
    // The set is cleared before the rethrow, so the object holds nothing open even when a close
    // failed.
    opened_keys_.clear();
    if (first_failure) std::rethrow_exception(first_failure);
}

void UsbDevice::close_interface(int key) {
    // Erasing first means a close that throws still forgets the key.
    if (opened_keys_.erase(key) == 0) return;
    provider->close(interfaces.at(key));
}

InterfaceState UsbDevice::interface_state(int key) const {
    const auto found = interfaces.find(key);
    if (!provider || found == interfaces.end()) return InterfaceState::absent;
    return provider->interface_state(found->second);
}
