#pragma once
// One lock for the whole process, whichever copy of the driver library takes
// it: D2XX's device list and each card access library's card list belong to
// the process, so one copy's enumeration between another's lookup and open
// would send that open to another device. The lock lives in a shared object
// of its own, one instance per process.

#define ZK_LOCK_API __attribute__((visibility("default")))

extern "C" {
// Recursive: a holder may take it again.
ZK_LOCK_API void zk_device_lists_lock(void);
ZK_LOCK_API void zk_device_lists_unlock(void);
}
