#pragma once
// Clocks and sleeping.
#include <cstdint>
#include <string>

namespace platform {

// Microseconds of a monotonic clock (arbitrary origin).
int64_t monotonic_microseconds();

void sleep_microseconds(int64_t microseconds);

// Local time as "YYYY-MM-DD HH:MM:SS.ffffff".
std::string local_timestamp();

} // namespace platform
