#pragma once
// A counter command queued by Zk_Set_Counter_Parameters until
// Zk_Save_Counter_Parameters applies the queue in order.
#include "zorek_lyn36.h"

struct CounterCommand {
    zk_u32 counter;
    zk_u32 kind;
    zk_u32 value;
};
