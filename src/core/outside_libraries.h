#pragma once
// The three process-wide loaders of the outside libraries.
#include "core/ftd2xx_library.h"
#include "core/ox952_library.h"
#include "core/ox9162_library.h"

// Each is constructed on first use (not loaded, pointers null) and destroyed at
// process exit, which releases its module. Touching them before loading makes
// their destruction run after anything registered with atexit after loading.
Ftd2xx& ftd2xx_library();
Ox9162& ox9162_library();
Ox952& ox952_library();

// Loads ftd2xx, zorek_ox9162 and zorek_ox952 in that order. A library that is
// absent or lacks a required function stays not loaded (its failure() tells
// why) and the next one is still loaded. Never throws.
void load_shared_libraries();
