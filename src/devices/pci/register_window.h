#pragma once
// Byte registers of one card window, reached through the access library's
// accessors or, when the library has none, by volatile loads and stores.
#include <cstdint>

#include "devices/pci/pci_registers.h"
#include "zorek_outside/card_access.h"

class RegisterWindow {
public:
    // No window: nothing may be accessed.
    RegisterWindow() = default;
    // The accessors an access library handed out for a held card.
    static RegisterWindow through_accessors(const ZkRegisterAccess& access);
    // The window mapped at base: 8-bit loads and 32-bit stores.
    static RegisterWindow over_memory(void* base);

    bool is_set() const { return access_.read8 != nullptr; }

    // The register at offset.
    uint8_t read8(zk_u32 offset) const { return access_.read8(access_.context, offset); }
    // One 32-bit store of the value's low byte.
    void write8(zk_u32 offset, zk_u32 value) const {
        access_.write32(access_.context, offset, value & register_byte_mask);
    }
    // A value of bytes registers from offset, lowest byte first; the cells are
    // read in ascending order.
    zk_u32 read(zk_u32 offset, int bytes) const;
    // Writes the value's bytes, lowest first, in ascending cell order.
    void write(zk_u32 offset, int bytes, zk_u32 value) const;

private:
    explicit RegisterWindow(const ZkRegisterAccess& access) : access_(access) {}

    ZkRegisterAccess access_{};
};
