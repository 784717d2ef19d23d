#pragma once
// The maker's access library for cards behind an OX9162 bridge, loaded at run time.
#include "core/shared_library.h"
#include "zorek_outside/ox9162.h"

class Ox9162 : public SharedLibrary {
public:
    Ox9162();
    ~Ox9162() override;

    // In resolution order. OpenMulti and the IRQ functions are required although
    // never called; OX9162_RegisterAccess may be missing.
    decltype(&::OX9162_CardsInSystem) OX9162_CardsInSystem = nullptr;
    decltype(&::OX9162_Card_BUS) OX9162_Card_BUS = nullptr;
    decltype(&::OX9162_Card_DID) OX9162_Card_DID = nullptr;
    decltype(&::OX9162_Card_SLOT) OX9162_Card_SLOT = nullptr;
    decltype(&::OX9162_BAR4_BaseAdr) OX9162_BAR4_BaseAdr = nullptr;
    decltype(&::OX9162_Open) OX9162_Open = nullptr;
    decltype(&::OX9162_OpenMulti) OX9162_OpenMulti = nullptr;
    decltype(&::OX9162_Close) OX9162_Close = nullptr;
    decltype(&::OX9162_IRQ_Wait) OX9162_IRQ_Wait = nullptr;
    decltype(&::OX9162_IRQ_SetTimeout) OX9162_IRQ_SetTimeout = nullptr;
    decltype(&::OX9162_InterfaceVersion) OX9162_InterfaceVersion = nullptr;
    decltype(&::OX9162_RegisterAccess) OX9162_RegisterAccess = nullptr;

protected:
    void bind_functions(FunctionBinder& bind) override;
};
