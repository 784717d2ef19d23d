/*
 * Implements the placeholder for unmodelled maker devices. It keeps the base identity but shows
 * only the ids as its readable identifier.
 */
#include "devices/usb/usb_unknown.h"

#include "core/utilities.h"

std::unique_ptr<GenericDevice> UsbUnknown::clone() const { return std::make_unique<UsbUnknown>(*this); }

const char* UsbUnknown::type_name() const { return "USB-dev-unknown"; }

void UsbUnknown::identify() {
    UsbDevice::identify();
    // For example, vid 0xB3C0 and pid 0x9100 read "VID:B3C0 PID:9100".
    readable_unique_identifier = printf_to_string("VID:%04X PID:%04X", vid, pid);
}

std::unique_ptr<GenericDevice> create_usb_unknown() { return std::make_unique<UsbUnknown>(); }
