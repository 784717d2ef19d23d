#include "devices/usb/usb_model_table.h"

#include "core/device_model.h"
#include "devices/usb/weno82/usb_weno82_models.h"
#include "devices/usb/weno9/usb_weno9x.h"
#include "devices/usb/weno9/weno9_registers.h"

namespace {

// The WENO-9322 shows a control and a data interface.
constexpr int weno9322_keys[] = {weno9_control_key, weno9_data_key};

} // namespace

constexpr UsbModelRow usb_model_table[] = {
    {ftdi_vendor_id, 0xC250, make_device<UsbWeno8257>, {}},
    {maker_usb_vendor_id, 0x9140, make_device<UsbWeno8257a>, {}},
    {maker_usb_vendor_id, 0x9141, make_device<UsbWeno8257e>, {}},
    {maker_usb_vendor_id, 0x9142, make_device<UsbWeno8257ca>, {}},
    {maker_usb_vendor_id, 0x9143, make_device<UsbWeno8257ce>, {}},
    {maker_usb_vendor_id, 0x9146, make_device<UsbWeno8257da>, {}},
    {maker_usb_vendor_id, 0x9147, make_device<UsbWeno8257de>, {}},
    {maker_usb_vendor_id, 0x9144, make_device<UsbWeno8283ca>, {}},
    {maker_usb_vendor_id, 0x9145, make_device<UsbWeno8283ce>, {}},
    {maker_usb_vendor_id, 0x919F, make_device<UsbWeno9322>, weno9322_keys},
    {0, 0, nullptr, {}},
};

const UsbModelRow* find_usb_model(const UsbModelRow* table, int vid, int pid) {
    for (const UsbModelRow* row = table; row->factory; ++row)
        if (row->vendor == static_cast<zk_u32>(vid) && row->product == static_cast<zk_u32>(pid)) return row;
    return nullptr;
}

bool is_maker_usb_id(int vid, int pid) {
    if (vid == ftdi_vendor_id) return pid >= ftdi_maker_first_product && pid <= ftdi_maker_last_product;
    if (vid == maker_usb_vendor_id) return pid >= maker_first_product && pid <= maker_last_product;
    return false;
}
