/*
 * Loads a fixture and then turns logging off, skipping the benchmark with the simulator's refusal
 * if either step fails. Also reads model values, giving -1 on a refusal.
 */
#include "virtual_hardware.h"

#include <cstdio>

#include "zorek_sim/control.h"

bool load_quiet_fixture(benchmark::State& state, const std::string& fixture) {
    if (zk_sim_load_fixture_text(fixture.c_str()) != ZK_SIM_OK || zk_sim_set_setting("logging", 0) != ZK_SIM_OK) {
        state.SkipWithError(zk_sim_refusal());
        return false;
    }
    return true;
}

double model_value(const char* device, const char* key) {
    double value = -1;
    if (zk_sim_get(device, key, &value) != ZK_SIM_OK) std::fprintf(stderr, "%s: %s\n", key, zk_sim_refusal());
    return value;
}
