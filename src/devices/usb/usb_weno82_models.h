/*
 * Gives each of the nine WENO-82 models a type of its own by instantiating one template with a
 * family base and a name string. The family supplies all the behaviour. The model adds only its
 * type name and a clone that keeps the model type. Seven models share the 8257 family and two
 * share the 8283 family.
 */
#pragma once
// The nine WENO-82 models: each only names itself.
#include <memory>

#include "devices/usb/usb_weno82x.h"

// A string literal cannot be a template argument, so each Name is an inline constexpr char array
// with linkage. The different arrays also make every alias a distinct type.
template <class Family, const char* Name>
class UsbWeno82Model : public Family {
public:
    // The clone goes through the family's copy constructor, so it keeps the found module's
    // interfaces and ids but gets a protocol of its own.
    std::unique_ptr<GenericDevice> clone() const override { return std::make_unique<UsbWeno82Model>(*this); }
    // The name is the array's text, so "WENO-8257CA" is what a UsbWeno8257ca reports.
    const char* type_name() const override { return Name; }
};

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

// Prototypes for the model table.
std::unique_ptr<GenericDevice> create_weno8257();
std::unique_ptr<GenericDevice> create_weno8257a();
std::unique_ptr<GenericDevice> create_weno8257e();
std::unique_ptr<GenericDevice> create_weno8257ca();
std::unique_ptr<GenericDevice> create_weno8257ce();
std::unique_ptr<GenericDevice> create_weno8257da();
std::unique_ptr<GenericDevice> create_weno8257de();
std::unique_ptr<GenericDevice> create_weno8283ca();
std::unique_ptr<GenericDevice> create_weno8283ce();
