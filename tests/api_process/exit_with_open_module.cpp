// An application linked to the driver library that returns from main with a
// module open and streaming, after the library has logged: the library's
// detach closes it at exit, with the log and the loaders still there.
//   exit_with_open_module <directory> <alias> <serial>
// Works in directory (where the log goes), opens alias, starts a stream with a
// data request, makes the module's FT_Close fail (so the detach's close leaves
// a line in the log), prints "left open" and returns 0. Any failing step
// prints "<step> <result>" and returns 1.
#include <unistd.h>

#include <cstdio>

#include "zorek_lyn36.h"
#include "zorek_sim/control.h"

namespace {

void ignore_samples(zk_u32, void*, zk_u32*, zk_u32) {}

int failed(const char* step, int result) {
    std::printf("%s %d\n", step, result);
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    const char* alias = argv[2];
    const char* serial = argv[3];
    if (chdir(argv[1]) != 0) return failed("chdir", -1);

    unsigned int handle = 0;
    int result = Zk_Init_Driver(&handle, alias); // logs the open: the log's first use
    if (result != 0) return failed("Zk_Init_Driver", result);
    if ((result = Zk_Config_Acquisition(handle, 0, 0, 0, 1)) != 0) return failed("Zk_Config_Acquisition", result);
    double frequency = 100.0;
    double period = 0.0;
    if ((result = Zk_Config_Timing_Acquisition(handle, &frequency, &period)) != 0)
        return failed("Zk_Config_Timing_Acquisition", result);
    if ((result = Zk_Start_Acquisition(handle, 2)) != 0) return failed("Zk_Start_Acquisition", result);
    if ((result = Zk_Start_Buffer_Data_Request(handle, ignore_samples, -1, 1, nullptr)) != 0)
        return failed("Zk_Start_Buffer_Data_Request", result);

    constexpr int ft_io_error = 4;
    if (zk_sim_fail("FT_Close", serial, 0, ft_io_error) != ZK_SIM_OK) return failed("zk_sim_fail", -1);
    std::printf("left open\n");
    std::fflush(stdout); // shown even when the exit goes wrong
    return 0;
}
