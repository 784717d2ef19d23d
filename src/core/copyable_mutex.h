#pragma once
// A mutex member of a copyable device class: a copy gets a mutex of its own,
// never the state of the original's.
#include <mutex>

class CopyableMutex : public std::mutex {
public:
    CopyableMutex() = default;
    CopyableMutex(const CopyableMutex&) : std::mutex() {}
    CopyableMutex& operator=(const CopyableMutex&) { return *this; }
};
