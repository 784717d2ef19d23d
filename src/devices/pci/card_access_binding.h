#pragma once
// What the PCI code needs of one card access library (zorek_ox9162 or
// zorek_ox952): its functions, the prefix that names them in error texts, its
// windows and the bridge whose cards it serves. One binding per bridge,
// so providers and cards are written once for both.
#include "core/shared_library.h"
#include "devices/family_descriptor.h"
#include "zorek_lyn36.h"
#include "zorek_outside/card_access.h"

// A function that gives the base address of one card window.
struct CardWindowFunction {
    const char* name; // "OX952_BAR11_BaseAdr", the text of its Error 52
    int (*base_address)(zk_u32 index, void** address, zk_u32* length);
    zk_u32 size;      // bytes of registers the window must hold
};

constexpr unsigned max_card_windows = 2;

// The functions call the loaded library: callers test loaded() first.
struct CardAccessBinding {
    const char* prefix; // "OX9162": "<prefix>_Open" names a failing call
    SharedLibrary& (*library)();
    // An export of the loaded library, for asking it why a call failed.
    const void* (*library_export)();
    CardBridge bridge; // the families' card models behind it are the ones it serves

    int (*cards_in_system)(zk_u32* count);
    int (*card_did)(zk_u32 index, zk_u32* device_id);
    int (*card_bus)(zk_u32 index, zk_u32* bus);
    int (*card_slot)(zk_u32 index, zk_u32* slot);
    int (*open)(zk_u32 index, zk_u32 mode);
    int (*close)(zk_u32 index);
    // The optional register-access seam; has_register_access tells whether the
    // loaded library exports it.
    bool (*has_register_access)();
    int (*register_access)(zk_u32 index, zk_u32 window, ZkRegisterAccess* access);

    unsigned window_count; // ZK_CARD_WINDOW_REGISTERS first, then ZK_CARD_WINDOW_UART
    CardWindowFunction windows[max_card_windows];

    bool loaded() const { return library().loaded(); }
    // A card model of the families' tables sits behind this bridge with that id.
    bool serves(zk_u32 device_id) const;
    // Logs a failed call (function "OX952_Open") with its result and the
    // library's reason, when it gives one. Right after the call, on its thread.
    void log_failure(const char* function, int result) const;
};

extern const CardAccessBinding ox9162_binding;
extern const CardAccessBinding ox952_binding;
