// Exports this library does not implement: fixed results, arguments ignored.
#include "zorek_lyn36.h"

// C linkage keeps the export names unmangled, so callers can resolve them by their plain names.
#define ZK_EXPORT extern "C" ZK_API

namespace {
// Returned by each stub from Zk_Config_Generating onward; the two stubs above it return 0 instead.
constexpr int not_implemented = 1;
}

// Zk_Config_DIO and Zk_Get_Var report success without doing anything.
ZK_EXPORT int Zk_Config_DIO(unsigned int, unsigned int, unsigned int, unsigned int) { return 0; }
ZK_EXPORT int Zk_Get_Var(void) { return 0; }
ZK_EXPORT int Zk_Config_Generating(unsigned int, unsigned int, unsigned int, unsigned int, unsigned int) {
    return not_implemented;
}
ZK_EXPORT int Zk_Config_Generating_Mode(unsigned int, unsigned int, unsigned int, unsigned int) {
    return not_implemented;
}
// Pointer arguments are neither read nor written, so a caller's output variables keep whatever
// they held.
ZK_EXPORT int Zk_Config_Timing_Generating(unsigned int, double*, double*) { return not_implemented; }
ZK_EXPORT int Zk_Get_Generating_Status(unsigned int, unsigned int, void*) { return not_implemented; }
ZK_EXPORT int Zk_Get_State_Buffer_Data_Input(unsigned int, void*) { return not_implemented; }
ZK_EXPORT int Zk_Set_Buffer_Data(unsigned int, void*, unsigned int, void*) { return not_implemented; }
ZK_EXPORT int Zk_Start_Generating(unsigned int) { return not_implemented; }
ZK_EXPORT int Zk_Stop_Generating(unsigned int) { return not_implemented; }
