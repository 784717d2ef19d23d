#pragma once
// The maker's access library for cards behind an OX952 bridge, loaded at run time.
#include "core/shared_library.h"
#include "zorek_outside/ox952.h"

class Ox952 : public SharedLibrary {
public:
    Ox952();
    ~Ox952() override;

    // In resolution order. OpenMulti and the IRQ functions are required although
    // never called; OX952_RegisterAccess may be missing.
    decltype(&::OX952_CardsInSystem) OX952_CardsInSystem = nullptr;
    decltype(&::OX952_Card_BUS) OX952_Card_BUS = nullptr;
    decltype(&::OX952_Card_DID) OX952_Card_DID = nullptr;
    decltype(&::OX952_Card_SLOT) OX952_Card_SLOT = nullptr;
    decltype(&::OX952_BAR11_BaseAdr) OX952_BAR11_BaseAdr = nullptr;
    decltype(&::OX952_BAR05_BaseAdr) OX952_BAR05_BaseAdr = nullptr;
    decltype(&::OX952_Open) OX952_Open = nullptr;
    decltype(&::OX952_OpenMulti) OX952_OpenMulti = nullptr;
    decltype(&::OX952_Close) OX952_Close = nullptr;
    decltype(&::OX952_IRQ_Wait) OX952_IRQ_Wait = nullptr;
    decltype(&::OX952_IRQ_SetTimeout) OX952_IRQ_SetTimeout = nullptr;
    decltype(&::OX952_InterfaceVersion) OX952_InterfaceVersion = nullptr;
    decltype(&::OX952_RegisterAccess) OX952_RegisterAccess = nullptr;

protected:
    void bind_functions(FunctionBinder& bind) override;
};
