/*
 * Lists the WENO-82 models as table rows, each tying a model name to a USB vendor and product id,
 * no card bridge, the make_device factory that builds its device object, an empty field and the
 * tag "weno8257"; weno82_family binds the table to the USB bus.
 */
#pragma once
// The WENO-82 family: modules of one interface speaking KX1, the oldest under
// FTDI's vendor id.
#include "devices/family_descriptor.h"
#include "devices/usb/usb_model_table.h"
#include "devices/usb/weno82/usb_weno82_models.h"

// The first row alone carries ftdi_vendor_id; every other row uses maker_usb_vendor_id and is told
// apart by its product id, and every row gives the same last field.
inline constexpr ModelRow weno82_models[] = {
    {"WENO-8257", ftdi_vendor_id, 0xC250, CardBridge::none, make_device<UsbWeno8257>, {}, "weno8257"},
    {"WENO-8257A", maker_usb_vendor_id, 0x9140, CardBridge::none, make_device<UsbWeno8257a>, {}, "weno8257"},
    {"WENO-8257E", maker_usb_vendor_id, 0x9141, CardBridge::none, make_device<UsbWeno8257e>, {}, "weno8257"},
    {"WENO-8257CA", maker_usb_vendor_id, 0x9142, CardBridge::none, make_device<UsbWeno8257ca>, {}, "weno8257"},
    {"WENO-8257CE", maker_usb_vendor_id, 0x9143, CardBridge::none, make_device<UsbWeno8257ce>, {}, "weno8257"},
    {"WENO-8257DA", maker_usb_vendor_id, 0x9146, CardBridge::none, make_device<UsbWeno8257da>, {}, "weno8257"},
    {"WENO-8257DE", maker_usb_vendor_id, 0x9147, CardBridge::none, make_device<UsbWeno8257de>, {}, "weno8257"},
    {"WENO-8283CA", maker_usb_vendor_id, 0x9144, CardBridge::none, make_device<UsbWeno8283ca>, {}, "weno8257"},
    {"WENO-8283CE", maker_usb_vendor_id, 0x9145, CardBridge::none, make_device<UsbWeno8283ce>, {}, "weno8257"},
};

// The family's model list is the table above itself, under the name "WENO-82".
inline constexpr FamilyDescriptor weno82_family{"WENO-82", FamilyBus::usb, weno82_models};
