// Another application using the driver library: asks for an alias's state and
// tells what its own process did to the card.
//   card_peer <alias> <card>   prints "<result> <state> <register accesses>"
#include <cstdio>

#include "zorek_lyn36.h"
#include "zorek_sim/control.h"

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    unsigned int count = 0;
    Zk_Get_Number_Of_Devices(&count);
    double state = -1;
    int type = 0;
    const int result = Zk_Get_Info_DeviceName(argv[1], 2, &state, nullptr, &type);
    ZkSimCardAccess log[64];
    uint32_t accesses = 0;
    zk_sim_card_log(argv[2], log, 64, &accesses);
    std::printf("%d %g %u\n", result, state, accesses);
    return 0;
}
