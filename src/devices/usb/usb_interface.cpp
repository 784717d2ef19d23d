/*
 * Reads the interface key off a serial number and turns D2XX's fixed-size text fields into
 * strings.
 */
#include "devices/usb/usb_interface.h"

#include <cstdlib>
#include <cstring>

#include "devices/usb/d2xx_constants.h"

int interface_key(const std::string& serial) {
    // A serial shorter than three characters is taken whole: "9" gives 9.
    return std::atoi(serial.substr(0, interface_key_digits).c_str());
}

std::string bounded_d2xx_text(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }
