#pragma once
// The virtual hardware and configuration the tester runs on in its tests: a
// fixed-signal MRV card (alias "card") and a WENO-8257 module (alias "module"),
// each configured with its type's parameters as the administration program
// starts an alias.
#include <string>

// The virtual hardware, as fixture text.
extern const char* const tester_fixture;
// The card's name in the virtual hardware.
extern const std::string tester_card;

// Writes both aliases into the per-user configuration of
// ZOREK_LYN36_USER_DIR, which the caller has pointed at a directory of its own.
void write_tester_configuration();
