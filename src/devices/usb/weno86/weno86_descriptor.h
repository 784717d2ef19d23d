#pragma once
// The WENO-86 modules: this library drives none of them; their type names
// name a sub-driver that may.
#include "devices/family_descriptor.h"

inline constexpr FamilyDescriptor weno86_family{"WENO-86", FamilyBus::usb, {}};
