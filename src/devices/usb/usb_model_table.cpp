/*
 * Builds the USB model table at compile time from the descriptors of the families on the USB bus.
 * The table is searched linearly by vendor and product id.
 */
#include "devices/usb/usb_model_table.h"

#include <array>

#include "devices/families.h"

namespace {

// Selects a row by its family's bus alone; the model row itself is not looked at.
constexpr bool is_module(const FamilyDescriptor& family, const ModelRow&) { return family.bus == FamilyBus::usb; }

// Constant data: nothing is built when the library is loaded. The last row
// has no factory.
constexpr auto module_rows = collect_models<UsbModelRow, count_models(is_module)>(is_module, [](const ModelRow& model) {
    return UsbModelRow{model.vendor_id, model.device_id, model.factory, model.interface_keys};
});

} // namespace

constinit const UsbModelRow* const usb_model_table = module_rows.data();

const UsbModelRow* find_usb_model(const UsbModelRow* table, int vid, int pid) {
    // The loop stops at the first row with a null factory, which ends every table. When ids
    // repeat, the earliest row wins.
    for (const UsbModelRow* row = table; row->factory; ++row)
        if (row->vendor == static_cast<zk_u32>(vid) && row->product == static_cast<zk_u32>(pid)) return row;
    return nullptr;
}

bool is_maker_usb_id(int vid, int pid) {
    // The FTDI vendor returns here whatever the product: 0x0403:0x9100 is not the maker's,
    // although 0x9100 lies in the maker's own range.
    if (vid == ftdi_vendor_id) return pid >= ftdi_maker_first_product && pid <= ftdi_maker_last_product;
    if (vid == maker_usb_vendor_id) return pid >= maker_first_product && pid <= maker_last_product;
    return false;
}
