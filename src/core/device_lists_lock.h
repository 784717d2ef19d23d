#pragma once
// Holds the process-wide lock of the device lists for a scope: across every
// enumeration and the open that follows it, before any provider's own lock,
// never while a stream reads.
#include "lock/zorek_lyn36_lock.h"

class DeviceListsLock {
public:
    DeviceListsLock() { zk_device_lists_lock(); }
    ~DeviceListsLock() { zk_device_lists_unlock(); }
    DeviceListsLock(const DeviceListsLock&) = delete;
    DeviceListsLock& operator=(const DeviceListsLock&) = delete;
};
