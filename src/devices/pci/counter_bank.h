#pragma once
// The counters of a card as callers stage and cache them: presets staged by
// Zk_Set_Counter until Zk_Save_Counter writes them, values cached by
// Zk_Load_Counter, and which counters a request may name. The family holds
// its own lock around every use and reads and writes its own registers.
#include <array>
#include <bit>

#include "zorek_lyn36.h"

class GenericDevice;

// How many of count counters from first a request may touch: those below
// the device's item::counters (Error 5 beyond them, unless parameter 280
// cuts the request instead).
zk_u32 counter_range(GenericDevice& device, zk_u32 first, zk_u32 count);
// Error 5 unless counter is below the device's item::counters.
void check_counter_number(const GenericDevice& device, zk_u32 counter);

class CounterBank {
public:
    // Presets above max_preset are refused (Error 7).
    explicit CounterBank(zk_u32 max_preset) : max_preset_(max_preset) {}
    // A copy starts with nothing staged or cached.
    CounterBank(const CounterBank& other) : max_preset_(other.max_preset_) {}
    CounterBank& operator=(const CounterBank&) = delete;

    void stage(zk_u32 counter, zk_u32 preset);
    // values[i] as the preset of counter first + i; a value above the
    // largest preset is Error 7 and keeps those staged before it.
    void stage(const zk_u32* values, zk_u32 first, zk_u32 n);
    void discard_staged() { staged_ = 0; }
    // Hands each staged preset to write(counter, preset), counters
    // ascending, and forgets them; the mask of the counters handed.
    template <class Write>
    zk_u32 take_staged(Write&& write) {
        const zk_u32 taken = staged_;
        for (zk_u32 bits = taken; bits != 0; bits &= bits - 1) {
            const zk_u32 counter = static_cast<zk_u32>(std::countr_zero(bits));
            write(counter, presets_[counter]);
        }
        staged_ = 0;
        return taken;
    }

    // cache of counter k := read(k), for the first counters.
    template <class Read>
    void load_cache(zk_u32 counters, Read&& read) {
        for (zk_u32 k = 0; k < counters && k < capacity; ++k) cache_[k] = read(k);
    }
    void clear_cache() { cache_ = {}; }
    // values[i] := counter first + i, cached or as read(counter) reads it now.
    template <class Read>
    void read(zk_u32* values, zk_u32 first, zk_u32 n, bool from_cache, Read&& read) const {
        for (zk_u32 i = 0; i < n; ++i) values[i] = from_cache ? cache_[first + i] : read(first + i);
    }

    // Counters a bank holds at most: one bit each in a mask.
    static constexpr zk_u32 capacity = 32;

private:
    zk_u32 max_preset_;
    zk_u32 staged_ = 0; // bit k: counter k has a staged preset
    std::array<zk_u32, capacity> presets_{};
    std::array<zk_u32, capacity> cache_{};
};
