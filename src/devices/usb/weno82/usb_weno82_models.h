/*
 * Gives each of the nine WENO-82 models its own type. The UsbWeno82Model template binds a family
 * class to a name string that type_name returns. The aliases put seven names on the UsbWeno8257x
 * family and two on UsbWeno8283cx; a model adds nothing but its name.
 */
#pragma once
// The nine WENO-82 models: each only names itself.
#include <memory>

#include "core/device_model.h"
#include "devices/usb/weno82/usb_weno82x.h"

// The class passes itself as DeviceModel's first argument and its family as the second.
template <class Family, const char* Name>
class UsbWeno82Model : public DeviceModel<UsbWeno82Model<Family, Name>, Family> {
public:
    const char* type_name() const override { return Name; }
};

// Each name is a char array with static storage, as a const char* template argument needs; each
// array is a distinct argument, so models whose texts were equal would still be distinct types.
inline constexpr char weno8257_name[] = "WENO-8257";
inline constexpr char weno8257a_name[] = "WENO-8257A";
inline constexpr char weno8257e_name[] = "WENO-8257E";
inline constexpr char weno8257ca_name[] = "WENO-8257CA";
inline constexpr char weno8257ce_name[] = "WENO-8257CE";
inline constexpr char weno8257da_name[] = "WENO-8257DA";
inline constexpr char weno8257de_name[] = "WENO-8257DE";
inline constexpr char weno8283ca_name[] = "WENO-8283CA";
inline constexpr char weno8283ce_name[] = "WENO-8283CE";

using UsbWeno8257 = UsbWeno82Model<UsbWeno8257x, weno8257_name>;
using UsbWeno8257a = UsbWeno82Model<UsbWeno8257x, weno8257a_name>;
using UsbWeno8257e = UsbWeno82Model<UsbWeno8257x, weno8257e_name>;
using UsbWeno8257ca = UsbWeno82Model<UsbWeno8257x, weno8257ca_name>;
using UsbWeno8257ce = UsbWeno82Model<UsbWeno8257x, weno8257ce_name>;
using UsbWeno8257da = UsbWeno82Model<UsbWeno8257x, weno8257da_name>;
using UsbWeno8257de = UsbWeno82Model<UsbWeno8257x, weno8257de_name>;
using UsbWeno8283ca = UsbWeno82Model<UsbWeno8283cx, weno8283ca_name>;
using UsbWeno8283ce = UsbWeno82Model<UsbWeno8283cx, weno8283ce_name>;
