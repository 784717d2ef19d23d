#pragma once
// The USB bus: one FTDI D2XX provider and the placeholder type of the maker's
// modules that no model drives.
#include "core/generic_bus.h"
#include "devices/usb/ftdi_d2xx_provider.h"

class UsbBus : public GenericBus {
public:
    explicit UsbBus(Ftd2xx& d2xx = ftd2xx_library(), const UsbModelRow* models = usb_model_table);
    ~UsbBus() = default;

    const char* name() const override { return "USB"; }
    // From the families' descriptors.
    const char* type_name_of(DeviceFactory factory) const override;

    FtdiD2xxProvider provider;
};
