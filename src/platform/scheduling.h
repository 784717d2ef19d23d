#pragma once
// The scheduling of the calling thread.

namespace platform {

enum class Scheduling { normal, real_time };

// Asks first-in first-out real-time scheduling, at the lowest real-time
// priority, for the calling thread where the process may have it (a
// real-time priority limit above 0, or the privilege to pass it); keeps the
// normal scheduling otherwise, silently. Returns what the thread runs with.
Scheduling request_real_time_scheduling();

} // namespace platform
