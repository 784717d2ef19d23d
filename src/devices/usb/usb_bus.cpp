#include "devices/usb/usb_bus.h"

#include "devices/usb/usb_unknown.h"

UsbBus::UsbBus(Ftd2xx& d2xx, const UsbModelRow* models) : provider(d2xx, models) {
    providers.push_back(&provider);
    unknown_prototypes.push_back(create_usb_unknown());
}
