#pragma once
// The WENO-9 family: modules with a KX4 control and a streaming data interface.
#include "devices/family_descriptor.h"
#include "devices/usb/usb_model_table.h"
#include "devices/usb/weno9/usb_weno9x.h"
#include "devices/usb/weno9/weno9_registers.h"

// The WENO-9322 shows a control and a data interface.
inline constexpr int weno9322_interface_keys[] = {weno9_control_key, weno9_data_key};

inline constexpr ModelRow weno9_models[] = {
    {"WENO-9322", maker_usb_vendor_id, 0x919F, CardBridge::none, make_device<UsbWeno9322>, weno9322_interface_keys,
     "no_parameters"},
};

inline constexpr FamilyDescriptor weno9_family{"WENO-9", FamilyBus::usb, weno9_models};
