// libzorek_ox952.so: the OX952 access library over the virtual hardware.
// Test variants leave out one export with ZK_SIM_WITHOUT_<name>.
#include "front_end.h"
#include "zorek_outside/ox952.h"

namespace {
// Every export in this file passes this bridge, so the core acts only on the OX952 cards.
constexpr sim::Bridge bridge = sim::Bridge::ox952;
// Without the register-access seam, the windows take plain loads and stores.
#ifdef ZK_SIM_WITHOUT_OX952_RegisterAccess
constexpr sim::WindowAccess window_access = sim::WindowAccess::plain;
#else
// Defining ZK_SIM_WITHOUT_OX952_RegisterAccess removes the seam export and makes both windows
// plain.
constexpr sim::WindowAccess window_access = sim::WindowAccess::seam;
#endif
}

extern "C" {

// The export's own name keys the call count and any injected failure.
int OX952_CardsInSystem(uint32_t* count) { return sim::cards_in_system(bridge, "OX952_CardsInSystem", count); }

int OX952_Card_DID(uint32_t index, uint32_t* device_id) {
    return sim::card_field(bridge, "OX952_Card_DID", sim::CardField::device_id, index, device_id);
}

int OX952_Card_BUS(uint32_t index, uint32_t* bus) {
    return sim::card_field(bridge, "OX952_Card_BUS", sim::CardField::bus, index, bus);
}

int OX952_Card_SLOT(uint32_t index, uint32_t* slot) {
    return sim::card_field(bridge, "OX952_Card_SLOT", sim::CardField::slot, index, slot);
}

int OX952_Open(uint32_t index, uint32_t mode) { return sim::open_card(bridge, "OX952_Open", index, mode); }

int OX952_OpenMulti(uint32_t, uint32_t) { return sim::card_unsupported(bridge, "OX952_OpenMulti"); }

// BAR11 is the register window.
int OX952_BAR11_BaseAdr(uint32_t index, void** address, uint32_t* length) {
    return sim::card_window(bridge, "OX952_BAR11_BaseAdr", index, ZK_CARD_WINDOW_REGISTERS, address, length,
                            window_access);
}

// BAR05 is the second window, the UART one; it uses the same access mode as the register window.
int OX952_BAR05_BaseAdr(uint32_t index, void** address, uint32_t* length) {
    return sim::card_window(bridge, "OX952_BAR05_BaseAdr", index, ZK_CARD_WINDOW_UART, address, length,
                            window_access);
}

int OX952_Close(uint32_t index) { return sim::close_card(bridge, "OX952_Close", index); }

// Arguments are ignored; the call is refused and counted under this name.
int OX952_IRQ_Wait(uint32_t) { return sim::card_unsupported(bridge, "OX952_IRQ_Wait"); }

int OX952_IRQ_SetTimeout(uint32_t, uint32_t) { return sim::card_unsupported(bridge, "OX952_IRQ_SetTimeout"); }

#ifndef ZK_SIM_WITHOUT_OX952_InterfaceVersion
// Can be left out with ZK_SIM_WITHOUT_OX952_InterfaceVersion, so a test build can run without it.
int OX952_InterfaceVersion(void) { return sim::card_interface_version(bridge, "OX952_InterfaceVersion"); }
#endif

#ifndef ZK_SIM_WITHOUT_OX952_RegisterAccess
// Exists only in the seam build, matching window_access above.
int OX952_RegisterAccess(uint32_t index, uint32_t window, ZkRegisterAccess* access) {
    return sim::card_register_access(bridge, "OX952_RegisterAccess", index, window, access);
}
#endif

} // extern "C"
