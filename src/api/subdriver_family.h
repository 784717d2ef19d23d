#pragma once
// Which sub-driver family a device type belongs to.
#include <string>

// The first of the families' sub-driver prefixes (devices/families.h, in
// table order: "MRV-4", "MRH-4", "MRK-4", "WENO-86", "WENO-82", "WENO-9")
// the type name begins with; a type matching none is its own family.
std::string subdriver_family(const std::string& type_name);
