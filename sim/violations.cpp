/*
 * Records seam accesses that break the rules. With abort set, the message goes to stderr and the
 * process ends at once; otherwise a mutex-guarded count grows and the first message is kept until
 * reset.
 */
#include "violations.h"

#include <cstdio>
#include <cstdlib>

namespace sim {

void Violations::report(const std::string& message, bool abort) {
    if (abort) {
        std::fprintf(stderr, "zorek virtual hardware: %s\n", message.c_str());
        std::fflush(stderr);
        std::abort();
    }
    std::lock_guard lock(mutex_);
    // Post-increment: the message is stored only while the count was still zero.
    if (count_++ == 0) first_ = message;
}

uint32_t Violations::count(std::string* first) const {
    std::lock_guard lock(mutex_);
    if (first) *first = first_;
    return count_;
}

void Violations::reset() {
    std::lock_guard lock(mutex_);
    count_ = 0;
    first_.clear();
}

} // namespace sim
