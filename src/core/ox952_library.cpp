/*
 * Names every entry point of the OX952 access library, both base-address functions included, to a
 * binder that resolves, clears or reports it; register access alone is optional.
 */
#include "core/ox952_library.h"

// Stringifies the member's name as the symbol to look up, so the two cannot differ.
#define BIND(function, ...) bind(function, #function __VA_OPT__(, ) __VA_ARGS__)

Ox952::Ox952() : SharedLibrary("zorek_ox952") {}

Ox952::~Ox952() { release(); }

void Ox952::bind_functions(FunctionBinder& bind) {
    BIND(OX952_CardsInSystem);
    BIND(OX952_Card_BUS);
    BIND(OX952_Card_DID);
    BIND(OX952_Card_SLOT);
    BIND(OX952_BAR11_BaseAdr);
    BIND(OX952_BAR05_BaseAdr);
    BIND(OX952_Open);
    BIND(OX952_OpenMulti);
    BIND(OX952_Close);
    BIND(OX952_IRQ_Wait);
    BIND(OX952_IRQ_SetTimeout);
    BIND(OX952_InterfaceVersion);
    BIND(OX952_RegisterAccess, FunctionBinder::Need::optional);
}
