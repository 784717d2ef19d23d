#pragma once
// The real buses of a library, in scan order: USB, then PCI.
#include "core/lyn36_library.h"

OwnedBuses make_buses();
