#include "devices/pci/register_window.h"

namespace {

// The fallback accessors; context is the window's base address. Volatile, so
// each access is exactly one load or store of its width, in program order.
uint8_t load_byte(void* context, uint32_t offset) {
    return *reinterpret_cast<volatile const uint8_t*>(static_cast<const uint8_t*>(context) + offset);
}

void store_cell(void* context, uint32_t offset, uint32_t value) {
    *reinterpret_cast<volatile uint32_t*>(static_cast<uint8_t*>(context) + offset) = value;
}

} // namespace

RegisterWindow RegisterWindow::through_accessors(const ZkRegisterAccess& access) { return RegisterWindow(access); }

RegisterWindow RegisterWindow::over_memory(void* base) {
    return RegisterWindow(ZkRegisterAccess{base, load_byte, store_cell});
}

zk_u32 RegisterWindow::read(zk_u32 offset, int bytes) const {
    zk_u32 value = 0;
    for (int i = 0; i < bytes; ++i) value |= zk_u32(read8(offset + register_cell_size * i)) << (8 * i);
    return value;
}

void RegisterWindow::write(zk_u32 offset, int bytes, zk_u32 value) const {
    for (int i = 0; i < bytes; ++i) write8(offset + register_cell_size * i, value >> (8 * i));
}
