#include "devices/pci/mrv/mrv_overrun.h"

namespace {

// The card's crystal and the host's clock agree only so far.
constexpr double clock_tolerance = 1e-3;

// Whether, by what one sight says, the MPU may have begun the run's word
// `word` at `now`.
bool begun_since(const MrvOverrunBound& bound, const MrvSighting& sight, int64_t now, uint64_t word) {
    const double elapsed = static_cast<double>(now - sight.time) * 1e-9;
    return bound.may_have_begun(elapsed, static_cast<int64_t>(word - sight.next));
}

} // namespace

// The MPU begins a scan one scan period after the one before at the
// earliest (a dropped trigger makes it later), writes its entries' words in
// turn, each at least an entry time after the one before, and ends it before
// it begins the next. So a word q scans and r words past one not yet begun
// comes at least q periods and r entry times later: the same place of a
// later scan exactly q periods later, whatever the phase of the scan, the
// delays or the time left between scans. A card clock up to the tolerance
// fast brings it that much sooner.
double MrvOverrunBound::soonest(int64_t distance) const {
    if (distance <= 0) return 0.0;
    const int64_t scans = distance / words_per_scan;
    const int64_t words = distance % words_per_scan;
    return (static_cast<double>(scans) * scan_period + static_cast<double>(words) * entry_time) /
           (1.0 + clock_tolerance);
}

bool MrvOverrunWatch::may_hide_lap(uint64_t next) const {
    // A memory further on, the MPU would have begun the word before it.
    return begun_since(bound, believed, clock(), next + bound.memory_words - 1);
}

bool MrvOverrunWatch::overwritten(zk_u32 index) const {
    // The word is written over once the MPU begins the one a memory further
    // on. Each sight bounds when that can be on its own; it may have
    // happened only if every sight allows it.
    const int64_t now = clock();
    const uint64_t over = from + index + bound.memory_words;
    if (!begun_since(bound, believed, now, over)) return false;
    return !fresh || begun_since(bound, *fresh, now, over);
}

void MrvOverrunWatch::settle() {
    if (!fresh) return;
    // How much later the fresh sight lets the MPU begin the next lap's word.
    const uint64_t lap = fresh->next + bound.memory_words;
    const double later = static_cast<double>(fresh->time - believed.time) * 1e-9 +
                         bound.soonest(static_cast<int64_t>(lap - fresh->next)) -
                         bound.soonest(static_cast<int64_t>(lap - believed.next));
    if (later >= 0.0) believed = *fresh;
    fresh.reset();
}
