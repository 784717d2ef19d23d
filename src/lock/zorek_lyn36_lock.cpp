#include "lock/zorek_lyn36_lock.h"

#include <mutex>

namespace {
// Never destroyed: a copy's detach may still take it during process exit.
std::recursive_mutex& device_lists_mutex() {
    static auto* mutex = new std::recursive_mutex;
    return *mutex;
}
} // namespace

void zk_device_lists_lock(void) { device_lists_mutex().lock(); }

void zk_device_lists_unlock(void) { device_lists_mutex().unlock(); }
