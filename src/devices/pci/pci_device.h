#pragma once
// The base of every PCI card: its identity, its place in the access library's
// card list, and its register window while the card is open.
#include <memory>
#include <utility>

#include "core/generic_device.h"
#include "devices/pci/card_identity.h"
#include "devices/pci/open_card.h"

class PciDevice : public GenericDevice {
public:
    // binding: the access library of the card's bridge; null for a placeholder.
    explicit PciDevice(const CardAccessBinding* binding);
    // A copy is closed: it shares the identity and the card index, never the
    // open card, which only its opener releases.
    PciDevice(const PciDevice& other);

    // Reads the card's identity through its access library, then forms the
    // identifiers from it.
    void identify() override;
    // A card with no steps of its own; families open through open_with.
    void open() override { open_with([] {}); }
    // The GenericDevice close, then the card is released if this object holds it.
    void close() override;
    void read_register(zk_u32 offset, int* value) override;
    void write_register(zk_u32 offset, zk_u32 value) override;
    // A kept clone follows the found card of its identity to that card's index.
    void follow_found_device(const GenericDevice& found) override;
    // The panel its model's row names.
    const char* parameters_panel() const override;

    const CardAccessBinding* binding() const { return binding_; }
    const PciCardIdentity& identity() const { return identity_; }
    void set_identity(const PciCardIdentity& identity) { identity_ = identity; }
    // Start of the register window; null while the card is not open.
    void* window() const { return window_base(ZK_CARD_WINDOW_REGISTERS); }

    // Register accessors: offset names the lowest byte's register, index one of
    // several equal values in a row (stride 4, 8, 12 or 16 bytes). No range
    // checks: families use fixed offsets. Error 50 while the card is not open.
    zk_u32 get_reg8(zk_u32 offset, zk_u32 index = 0) const { return registers().read8(element(offset, index, 1)); }
    void set_reg8(zk_u32 offset, zk_u32 index, zk_u32 value) const {
        registers().write8(element(offset, index, 1), value);
    }
    zk_u32 get_reg16(zk_u32 offset, zk_u32 index = 0) const { return get_value(offset, index, 2); }
    void set_reg16(zk_u32 offset, zk_u32 index, zk_u32 value) const { set_value(offset, index, 2, value); }
    zk_u32 get_reg24(zk_u32 offset, zk_u32 index = 0) const { return get_value(offset, index, 3); }
    void set_reg24(zk_u32 offset, zk_u32 index, zk_u32 value) const { set_value(offset, index, 3, value); }
    zk_u32 get_reg32(zk_u32 offset, zk_u32 index = 0) const { return get_value(offset, index, 4); }
    void set_reg32(zk_u32 offset, zk_u32 index, zk_u32 value) const { set_value(offset, index, 4, value); }

    int card_index = -1; // position in the access library's card list; -1 until found

protected:
    // The one open path of every card: opens the card through its bridge's
    // access library and reaches its windows (Errors 4 and 52), the
    // GenericDevice open, then the family's steps. If any of them throws, the
    // device is closed and the card released before the exception leaves, so
    // a failed open never leaves the card held. Error 51 when this object
    // holds the card already.
    template <class Steps>
    void open_with(Steps&& steps) {
        open_card_windows();
        try {
            GenericDevice::open();
            std::forward<Steps>(steps)();
        } catch (...) {
            PciDevice::close();
            throw;
        }
    }
    // Lets go of the card if this object holds it (no GenericDevice step).
    void release_card() noexcept { card_.reset(); }
    void* window_base(unsigned window) const { return card_ ? card_->base(window) : nullptr; }
    // Forms the unique and readable identifiers from the identity.
    void form_identifiers();
    // Error 50 while the card is not open.
    const RegisterWindow& window_registers(unsigned window) const {
        if (!card_) throw Error(50);
        return card_->registers(window);
    }

private:
    // Opens the card and reaches its windows; Error 51 when it is held already.
    void open_card_windows();
    const RegisterWindow& registers() const { return window_registers(ZK_CARD_WINDOW_REGISTERS); }
    // The offset of value index in a row of values of bytes registers each.
    static zk_u32 element(zk_u32 offset, zk_u32 index, int bytes) {
        return offset + zk_u32(bytes) * register_cell_size * index;
    }
    zk_u32 get_value(zk_u32 offset, zk_u32 index, int bytes) const {
        return registers().read(element(offset, index, bytes), bytes);
    }
    void set_value(zk_u32 offset, zk_u32 index, int bytes, zk_u32 value) const {
        registers().write(element(offset, index, bytes), bytes, value);
    }

    const CardAccessBinding* binding_;
    PciCardIdentity identity_;
    std::unique_ptr<OpenCard> card_;
};
