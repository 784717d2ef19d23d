#pragma once
// The virtual hardware as the card benchmarks use it: a fixture without the
// models' logging, which would weigh on the figures, and the models' values
// to judge a run by.
#include <benchmark/benchmark.h>

#include <string>

// Loads fixture with logging off; on a refusal, skips the benchmark with it.
bool load_quiet_fixture(benchmark::State& state, const std::string& fixture);

// The model value key of device ("ox952:1:1"); -1, with the refusal on
// stderr, when the virtual hardware refuses.
double model_value(const char* device, const char* key);
