#include "devices/pci/mrv/mrv_overrun.h"

#include <cmath>

namespace {

// The card's crystal and the host's clock agree only so far.
constexpr double clock_tolerance = 1e-3;

} // namespace

bool MrvOverrunBound::may_be_overwritten(double elapsed, zk_u32 index) const {
    // The scan under way at the reference and every scan started since: their
    // words may all have been written. Reaching the word `index` words past
    // the MPU's address again takes a whole memory of words and index more.
    const double scans = std::ceil(elapsed * (1.0 + clock_tolerance) / scan_period) + 1.0;
    return scans * words_per_scan >= static_cast<double>(memory_words) + index;
}
