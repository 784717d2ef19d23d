#pragma once
// One D2XX interface of a USB module, addressed by its identity: the USB ids
// and the serial number that FTDI reports for it.
#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>

struct UsbInterfaceIdentity {
    uint32_t id; // vendor << 16 | product, as D2XX lists it
    std::string serial;

    auto operator<=>(const UsbInterfaceIdentity&) const = default;
};

struct UsbInterface {
    int d2xx_index = -1; // where the last enumeration saw it; for logs only
    int vid = 0;
    int pid = 0;
    std::string serial;

    UsbInterfaceIdentity identity() const {
        return {static_cast<uint32_t>(vid) << 16 | static_cast<uint32_t>(pid), serial};
    }
};

// Whether an interface is listed now, and whether some process holds it open.
enum class InterfaceState { absent, free, open };

inline int usb_vendor_of(uint32_t id) { return static_cast<int>(id >> 16); }
inline int usb_product_of(uint32_t id) { return static_cast<int>(id & 0xFFFF); }

// The key of an interface within its module: the number that leads its serial
// number's first three characters, as atoi reads it (0 without digits). The
// two interfaces of a WENO-9 ("930...", "931...") are 930 and 931.
int interface_key(const std::string& serial);

// A fixed-size text field of D2XX as a string: up to the first zero, never
// past size (a library may fill the whole field).
std::string bounded_d2xx_text(const char* field, size_t size);
