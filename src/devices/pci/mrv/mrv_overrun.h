#pragma once
// How far the MPU of a timed run can have come: the sample memory holds its
// words in a circle and says nothing when it writes over a word the host has
// not read, so the host judges every word it reads by where it last saw the
// MPU's address and by the time since.
#include <cstdint>
#include <optional>

#include "devices/pci/pci_timer.h"
#include "zorek_lyn36.h"

struct MrvOverrunBound {
    double scan_period = 0.0; // seconds from the start of one scan to the next, by the card's clock
    double entry_time = 0.0;  // seconds one entry of a scan takes at least, by the card's clock
    int words_per_scan = 0;
    zk_u32 memory_words = 0;  // words of the sample memory

    // Seconds after a moment at which the MPU had not begun (written a byte
    // of) one word that it can begin the word `distance` words past it, at
    // the soonest; 0 for that word itself and any before it.
    double soonest(int64_t distance) const;
    bool may_have_begun(double elapsed, int64_t distance) const { return elapsed >= soonest(distance); }
};

// A sight of the MPU: at `time` (by the watch's clock) it had not begun the
// run's word `next` (counted from the run's first word, across laps).
struct MrvSighting {
    int64_t time = 0;
    uint64_t next = 0;
};

// What the acquisition body knows of a timed run's MPU.
struct MrvOverrunWatch {
    MrvOverrunBound bound;
    TickClock clock;                  // nanoseconds: the host's, or in a test the card's own
    MrvSighting believed;             // of the sights whose lap is known, the one that bounds the next lap most
    std::optional<MrvSighting> fresh; // the address of the pass under way, once its lap is known
    uint64_t from = 0;                // the run's word at the copy's first address

    // Whether an address that says the MPU's next word is the run's word
    // `next` may, read just now, stand a whole memory further on.
    bool may_hide_lap(uint64_t next) const;
    // Whether the word `index` words past `from`, read just now, may have
    // been written over.
    bool overwritten(zk_u32 index) const;
    // At the end of a pass: the fresh sight becomes the believed one when it
    // bounds the next lap more (a sight taken before a wait for the address
    // says little: the MPU may have been anywhere behind it).
    void settle();
};
