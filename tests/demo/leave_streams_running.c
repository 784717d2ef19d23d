#define _POSIX_C_SOURCE 200809L
/* Opens every configured device, starts a stream with a data request on each
 * and returns from main without stopping anything: the library's detach must
 * close them before the outside libraries go. */
#include <stdio.h>
#include <time.h>

#include "zorek_lyn36.h"

static void ignore(zk_u32 id, void* user, zk_u32* samples, zk_u32 frames) {
    (void)id, (void)user, (void)samples, (void)frames;
}

int main(void) {
    unsigned int aliases = 0, i, started = 0;
    if (Zk_Get_Number_Of_Devices(&aliases) != 0) return 1;
    for (i = 0; i < aliases; ++i) {
        char name[ZK_TEXT_SIZE];
        unsigned int handle = 0;
        double frequency = 500.0, period = 0.0;
        if (Zk_Get_DeviceName(name, (int)i) != 0 || Zk_Init_Driver(&handle, name) != 0) return 1;
        if (Zk_Config_Acquisition(handle, 0, 0, 0, 1) != 0) return 1;
        if (Zk_Config_Timing_Acquisition(handle, &frequency, &period) != 0) return 1;
        if (Zk_Start_Acquisition(handle, 2) != 0) continue; /* another alias of a running device */
        if (Zk_Start_Buffer_Data_Request(handle, ignore, -1, 1, NULL) != 0) return 1;
        ++started;
    }
    {
        const struct timespec pause = {0, 200 * 1000 * 1000};
        nanosleep(&pause, NULL);
    }
    printf("%u streams left running\n", started);
    return started >= 2 ? 0 : 1;
}
