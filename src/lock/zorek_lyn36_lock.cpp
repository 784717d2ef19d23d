#include "lock/zorek_lyn36_lock.h"

#include <mutex>
#include <new>

namespace {
// Never destroyed: a copy's detach may still take it during process exit.
// In storage of this library, not on the heap (nothing is left allocated
// once it is unloaded).
std::recursive_mutex& device_lists_mutex() {
    alignas(std::recursive_mutex) static unsigned char storage[sizeof(std::recursive_mutex)];
    static auto* mutex = new (storage) std::recursive_mutex;
    return *mutex;
}
} // namespace

void zk_device_lists_lock(void) { device_lists_mutex().lock(); }

void zk_device_lists_unlock(void) { device_lists_mutex().unlock(); }
