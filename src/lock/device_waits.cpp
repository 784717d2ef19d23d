// Which threads wait for which devices, for every copy of the driver library
// in the process: a wait that would close a cycle is refused before it
// begins, so no two threads ever wait for each other.
#include "lock/zorek_lyn36_lock.h"

#include <map>
#include <mutex>
#include <new>
#include <set>
#include <thread>
#include <vector>

namespace {

using Device = const void*;
using Thread = std::thread::id;

class DeviceWaits {
public:
    void enter(Device device) {
        std::lock_guard lock(mutex);
        members[device].insert(std::this_thread::get_id());
    }

    void leave(Device device) {
        std::lock_guard lock(mutex);
        auto found = members.find(device);
        if (found == members.end()) return;
        auto member = found->second.find(std::this_thread::get_id());
        if (member != found->second.end()) found->second.erase(member);
        if (found->second.empty()) members.erase(found);
    }

    bool begin(Device device) {
        std::lock_guard lock(mutex);
        const Thread self = std::this_thread::get_id();
        std::multiset<Device>& mine = waits[self];
        // Waiting again for a device it waits for already adds nothing.
        if (!mine.count(device) && would_close_cycle(self, device)) {
            if (mine.empty()) waits.erase(self);
            return false;
        }
        mine.insert(device);
        return true;
    }

    void end(Device device) {
        std::lock_guard lock(mutex);
        auto found = waits.find(std::this_thread::get_id());
        if (found == waits.end()) return;
        auto wait = found->second.find(device);
        if (wait != found->second.end()) found->second.erase(wait);
        if (found->second.empty()) waits.erase(found);
    }

private:
    // Whether a thread of device (other than self) waits, directly or
    // through further devices, for a device that self is a thread of.
    bool would_close_cycle(Thread self, Device device) const {
        std::set<Device> seen{device};
        std::vector<Device> open{device};
        while (!open.empty()) {
            const Device next = open.back();
            open.pop_back();
            auto group = members.find(next);
            if (group == members.end()) continue;
            for (const Thread member : group->second) {
                if (member == self) continue;
                auto waiting = waits.find(member);
                if (waiting == waits.end()) continue;
                for (const Device awaited : waiting->second) {
                    if (is_member(self, awaited)) return true;
                    if (seen.insert(awaited).second) open.push_back(awaited);
                }
            }
        }
        return false;
    }

    bool is_member(Thread thread, Device device) const {
        auto group = members.find(device);
        return group != members.end() && group->second.count(thread);
    }

    std::mutex mutex;
    std::map<Device, std::multiset<Thread>> members;
    std::map<Thread, std::multiset<Device>> waits;
};

// Never destroyed: a copy's threads may still end during process exit. In
// storage of this library, not on the heap: once every copy is unloaded and
// this library with them, nothing of it is left allocated.
DeviceWaits& device_waits() {
    alignas(DeviceWaits) static unsigned char storage[sizeof(DeviceWaits)];
    static DeviceWaits* waits = new (storage) DeviceWaits;
    return *waits;
}

} // namespace

void zk_device_member_enter(const void* device) { device_waits().enter(device); }

void zk_device_member_leave(const void* device) { device_waits().leave(device); }

int zk_device_wait_begin(const void* device) { return device_waits().begin(device) ? 0 : 1; }

void zk_device_wait_end(const void* device) { device_waits().end(device); }
