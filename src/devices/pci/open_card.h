#pragma once
// A card this process holds: opened through its access library, its windows
// reached, its register accessors fetched. Destroying it releases the card.
#include "devices/pci/card_access_binding.h"
#include "devices/pci/register_window.h"

class OpenCard {
public:
    // Opens the card at index. Error 4 when the library is not loaded; Error 52
    // naming the failing function otherwise (an index of -1 names the open
    // function without calling it); after a failure the card is not held.
    OpenCard(const CardAccessBinding& binding, int index);
    // OX*_Close, once; its result is not examined.
    ~OpenCard();
    OpenCard(const OpenCard&) = delete;
    OpenCard& operator=(const OpenCard&) = delete;

    const CardAccessBinding& binding() const { return binding_; }
    zk_u32 index() const { return index_; }
    // Base address of a window (ZK_CARD_WINDOW_...), or null beyond the bridge's windows.
    void* base(unsigned window) const { return window < max_card_windows ? bases_[window] : nullptr; }
    const RegisterWindow& registers(unsigned window) const { return windows_[window]; }

private:
    void release() noexcept;
    // Releases the card and throws Error 52 naming function.
    [[noreturn]] void fail(const char* function);

    const CardAccessBinding& binding_;
    zk_u32 index_ = 0;
    void* bases_[max_card_windows] = {};
    RegisterWindow windows_[max_card_windows];
};
