/*
 * Names every entry point of the OX9162 access library to a binder that resolves, clears or
 * reports it depending on its mode; register access alone is optional.
 */
#include "core/ox9162_library.h"

// Stringifies the member's name as the symbol to look up, so the two cannot differ.
#define BIND(function, ...) bind(function, #function __VA_OPT__(, ) __VA_ARGS__)

Ox9162::Ox9162() : SharedLibrary("zorek_ox9162") {}

Ox9162::~Ox9162() { release(); }

void Ox9162::bind_functions(FunctionBinder& bind) {
    BIND(OX9162_CardsInSystem);
    BIND(OX9162_Card_BUS);
    BIND(OX9162_Card_DID);
    BIND(OX9162_Card_SLOT);
    BIND(OX9162_BAR4_BaseAdr);
    BIND(OX9162_Open);
    BIND(OX9162_OpenMulti);
    BIND(OX9162_Close);
    BIND(OX9162_IRQ_Wait);
    BIND(OX9162_IRQ_SetTimeout);
    BIND(OX9162_InterfaceVersion);
    BIND(OX9162_RegisterAccess, FunctionBinder::Need::optional);
}
