/*
 * Builds the USB bus around its single D2XX provider and names device types through the families'
 * model descriptors.
 */
#include "devices/usb/usb_bus.h"

#include "devices/family_descriptor.h"
#include "devices/usb/usb_unknown.h"

UsbBus::UsbBus(Ftd2xx& d2xx, const UsbModelRow* models) : provider(d2xx, models) {
    providers.push_back(&provider);
    // Maker devices without a model row are made through this factory, as UsbUnknown.
    unknown_factories.push_back(create_usb_unknown);
}

const char* UsbBus::type_name_of(DeviceFactory factory) const { return model_type_name(factory); }
