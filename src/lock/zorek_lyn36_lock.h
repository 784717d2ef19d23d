#pragma once
// One lock for the whole process, whichever copy of the driver library takes
// it: D2XX's device list and each card access library's card list belong to
// the process, so one copy's enumeration between another's lookup and open
// would send that open to another device. The lock lives in a shared object
// of its own, one instance per process, and so does the registry of waits
// between devices (a callback of one copy's device may wait for another
// copy's device).

#define ZK_LOCK_API __attribute__((visibility("default")))

extern "C" {
// Recursive: a holder may take it again.
ZK_LOCK_API void zk_device_lists_lock(void);
ZK_LOCK_API void zk_device_lists_unlock(void);

// The waits between devices, kept for the whole process (a cycle may pass
// through devices of several copies). A device is any address that names it
// uniquely while it lives.
// The calling thread counts as one of device's threads until it leaves
// (enter and leave may nest).
ZK_LOCK_API void zk_device_member_enter(const void* device);
ZK_LOCK_API void zk_device_member_leave(const void* device);
// The calling thread is about to wait for device (for its threads to end, or
// for a lock that they may hold). 0: the wait is registered until its end;
// 1: refused, nothing registered, because a thread of device already waits,
// directly or through other devices, for a device of the calling thread.
ZK_LOCK_API int zk_device_wait_begin(const void* device);
ZK_LOCK_API void zk_device_wait_end(const void* device);
}
