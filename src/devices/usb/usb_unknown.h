#pragma once
// A device of the maker that no model of this library drives: listed so the
// user sees it, never opened.
#include "devices/usb/usb_device.h"

class UsbUnknown : public UsbDevice {
public:
    std::unique_ptr<GenericDevice> clone() const override;
    const char* type_name() const override;
    bool is_usable_type() const override { return false; }
    // The UsbDevice identity, with "VID:vvvv PID:pppp" as the readable identifier.
    void identify() override;
};

std::unique_ptr<GenericDevice> create_usb_unknown();
