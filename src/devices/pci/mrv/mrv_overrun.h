#pragma once
// How far the MPU of a timed run can have come: the sample memory holds its
// words in a circle and says nothing when it writes over a word the host has
// not read, so the host judges every word it reads by the time since it last
// knew where the MPU stood.
#include <cstdint>

#include "devices/pci/pci_timer.h"
#include "zorek_lyn36.h"

struct MrvOverrunBound {
    double scan_period = 0.0; // seconds from one scan of the card's clock to the next
    int words_per_scan = 0;
    zk_u32 memory_words = 0;  // words of the sample memory

    // Whether the word `index` words past the address the MPU had reached at
    // a reference moment (or reached later) can have been written over
    // `elapsed` seconds after that moment. At the reference at most one scan
    // was under way; every scan since starts one period after the one before.
    // The same answer for index = the words the address moved on tells
    // whether the address itself can be a whole memory further on than it
    // looks.
    bool may_be_overwritten(double elapsed, zk_u32 index) const;
};

// What the acquisition body knows of a timed run's MPU: a moment since which
// it cannot have written more than the bound allows past the address the
// body goes on from.
struct MrvOverrunWatch {
    MrvOverrunBound bound;
    TickClock clock;       // nanoseconds: the host's, or in a test the card's own
    int64_t reference = 0; // by clock
    // Whether the word `index` words past that address, read just now, may
    // have been written over.
    bool overwritten(zk_u32 index) const {
        const double elapsed = static_cast<double>(clock() - reference) * 1e-9;
        return bound.may_be_overwritten(elapsed, index);
    }
};
