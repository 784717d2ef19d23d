/*
 * Reads a model value through the simulator's control interface and prints the refusal on stderr.
 */
#include "model_values.h"

#include <cstdio>

#include "zorek_sim/control.h"

double model_value(const char* device, const char* key) {
    double value = -1;
    if (zk_sim_get(device, key, &value) != ZK_SIM_OK) std::fprintf(stderr, "%s: %s\n", key, zk_sim_refusal());
    return value;
}
