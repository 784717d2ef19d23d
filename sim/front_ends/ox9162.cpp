// libzorek_ox9162.so: the OX9162 access library over the virtual hardware.
#include "front_end.h"
#include "zorek_outside/ox9162.h"

namespace {
// Every export in this file passes this bridge, so the core acts only on the OX9162 cards.
constexpr sim::Bridge bridge = sim::Bridge::ox9162;
// Without the register-access seam, the windows take plain loads and stores.
#ifdef ZK_SIM_WITHOUT_OX9162_RegisterAccess
constexpr sim::WindowAccess window_access = sim::WindowAccess::plain;
#else
// By default the window goes through OX9162_RegisterAccess; defining
// ZK_SIM_WITHOUT_OX9162_RegisterAccess removes that export and switches the window to plain
// access.
constexpr sim::WindowAccess window_access = sim::WindowAccess::seam;
#endif
}

extern "C" {

// The export's own name is passed along, so counts and injected failures are keyed by it.
int OX9162_CardsInSystem(uint32_t* count) { return sim::cards_in_system(bridge, "OX9162_CardsInSystem", count); }

int OX9162_Card_DID(uint32_t index, uint32_t* device_id) {
    return sim::card_field(bridge, "OX9162_Card_DID", sim::CardField::device_id, index, device_id);
}

int OX9162_Card_BUS(uint32_t index, uint32_t* bus) {
    return sim::card_field(bridge, "OX9162_Card_BUS", sim::CardField::bus, index, bus);
}

int OX9162_Card_SLOT(uint32_t index, uint32_t* slot) {
    return sim::card_field(bridge, "OX9162_Card_SLOT", sim::CardField::slot, index, slot);
}

int OX9162_Open(uint32_t index, uint32_t mode) { return sim::open_card(bridge, "OX9162_Open", index, mode); }

// The arguments are ignored; card_unsupported refuses the call and counts it under this name.
int OX9162_OpenMulti(uint32_t, uint32_t) { return sim::card_unsupported(bridge, "OX9162_OpenMulti"); }

// BAR4 maps to the register window, the only window this bridge exports.
int OX9162_BAR4_BaseAdr(uint32_t index, void** address, uint32_t* length) {
    return sim::card_window(bridge, "OX9162_BAR4_BaseAdr", index, ZK_CARD_WINDOW_REGISTERS, address, length,
                            window_access);
}

int OX9162_Close(uint32_t index) { return sim::close_card(bridge, "OX9162_Close", index); }

int OX9162_IRQ_Wait(uint32_t) { return sim::card_unsupported(bridge, "OX9162_IRQ_Wait"); }

int OX9162_IRQ_SetTimeout(uint32_t, uint32_t) { return sim::card_unsupported(bridge, "OX9162_IRQ_SetTimeout"); }

// Always present here, unlike the guarded OX952 counterpart.
int OX9162_InterfaceVersion(void) { return sim::card_interface_version(bridge, "OX9162_InterfaceVersion"); }

#ifndef ZK_SIM_WITHOUT_OX9162_RegisterAccess
// Exists only in the seam build, matching window_access above.
int OX9162_RegisterAccess(uint32_t index, uint32_t window, ZkRegisterAccess* access) {
    return sim::card_register_access(bridge, "OX9162_RegisterAccess", index, window, access);
}
#endif

} // extern "C"
