#include "devices/usb/usb_model_table.h"

constexpr UsbModelRow usb_model_table[] = {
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
