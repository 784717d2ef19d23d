#pragma once
// The clocks the benchmarks read their figures from.
#include <cstdint>

// The monotonic clock, in nanoseconds.
int64_t monotonic_ns();
// CPU time of the whole process, in seconds.
double process_cpu_seconds();
// CPU time of the calling thread, in seconds.
double thread_cpu_seconds();
