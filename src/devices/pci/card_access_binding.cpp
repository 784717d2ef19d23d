/*
 * Defines one constant binding per bridge, as tables of lambdas that reach the library through its
 * accessor when called, so building the tables needs no loaded library. serves() scans the family
 * table for PCI models behind the same bridge. log_failure() adds the library's own reason to a
 * failed call's log line.
 */
#include "devices/pci/card_access_binding.h"

#include "core/file_logger.h"
#include "core/outside_libraries.h"
#include "devices/families.h"
#include "devices/pci/pci_registers.h"
#include "platform/library_refusal.h"

namespace {

Ox9162& ox9162() { return ox9162_library(); }
Ox952& ox952() { return ox952_library(); }

} // namespace

// A device id counts only when a PCI family row behind this same bridge has it; the same id behind
// the other bridge does not match.
bool CardAccessBinding::serves(zk_u32 device_id) const {
    for (const FamilyDescriptor* family : device_families)
        for (const ModelRow& row : family->models)
            if (family->bus == FamilyBus::pci && row.bridge == bridge && row.device_id == device_id) return true;
    return false;
}

void CardAccessBinding::log_failure(const char* function, int result) const {
    // The result alone rarely tells why; the library's own words go to the log.
    const std::string reason = platform::library_refusal(library_export());
    // Without a reason the line reads like "OX952_Open result -3"; with one, the reason follows a
    // colon.
    if (reason.empty()) main_log().log("%s result %d", function, result);
    else main_log().log("%s result %d: %s", function, result, reason.c_str());
}

// constinit builds the table without dynamic initialisation; library_export and
// has_register_access only read a pointer of the library and call nothing.
constinit const CardAccessBinding ox9162_binding = {
    "OX9162",
    [] () -> SharedLibrary& { return ox9162(); },
    [] { return reinterpret_cast<const void*>(ox9162().OX9162_Open); },
    CardBridge::ox9162,
    [](zk_u32* count) { return ox9162().OX9162_CardsInSystem(count); },
    [](zk_u32 index, zk_u32* id) { return ox9162().OX9162_Card_DID(index, id); },
    [](zk_u32 index, zk_u32* bus) { return ox9162().OX9162_Card_BUS(index, bus); },
    [](zk_u32 index, zk_u32* slot) { return ox9162().OX9162_Card_SLOT(index, slot); },
    [](zk_u32 index, zk_u32 mode) { return ox9162().OX9162_Open(index, mode); },
    [](zk_u32 index) { return ox9162().OX9162_Close(index); },
    [] { return ox9162().OX9162_RegisterAccess != nullptr; },
    [](zk_u32 index, zk_u32 window, ZkRegisterAccess* access) {
        return ox9162().OX9162_RegisterAccess(index, window, access);
    },
    1,
    {{"OX9162_BAR4_BaseAdr",
      [](zk_u32 index, void** address, zk_u32* length) { return ox9162().OX9162_BAR4_BaseAdr(index, address, length); },
      ox9162_register_window_size}},
};

// Two windows for this bridge, in the order window_count expects: the register window, then the
// UART window.
constinit const CardAccessBinding ox952_binding = {
    "OX952",
    [] () -> SharedLibrary& { return ox952(); },
    [] { return reinterpret_cast<const void*>(ox952().OX952_Open); },
    CardBridge::ox952,
    [](zk_u32* count) { return ox952().OX952_CardsInSystem(count); },
    [](zk_u32 index, zk_u32* id) { return ox952().OX952_Card_DID(index, id); },
    [](zk_u32 index, zk_u32* bus) { return ox952().OX952_Card_BUS(index, bus); },
    [](zk_u32 index, zk_u32* slot) { return ox952().OX952_Card_SLOT(index, slot); },
    [](zk_u32 index, zk_u32 mode) { return ox952().OX952_Open(index, mode); },
    [](zk_u32 index) { return ox952().OX952_Close(index); },
    [] { return ox952().OX952_RegisterAccess != nullptr; },
    [](zk_u32 index, zk_u32 window, ZkRegisterAccess* access) {
        return ox952().OX952_RegisterAccess(index, window, access);
    },
    2,
    {{"OX952_BAR11_BaseAdr",
      [](zk_u32 index, void** address, zk_u32* length) { return ox952().OX952_BAR11_BaseAdr(index, address, length); },
      ox952_register_window_size},
     {"OX952_BAR05_BaseAdr",
      [](zk_u32 index, void** address, zk_u32* length) { return ox952().OX952_BAR05_BaseAdr(index, address, length); },
      ox952_uart_window_size}},
};
