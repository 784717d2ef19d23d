#pragma once
// Which sub-driver family a device type belongs to.
#include <string>

// The first family prefix the type name begins with ("MRV-4", "MRH-4",
// "MRK-4", "WENO-86", "WENO-82", "WENO-9"); a type matching none is its own
// family.
std::string subdriver_family(const std::string& type_name);
