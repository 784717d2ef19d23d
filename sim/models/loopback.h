#pragma once
// Model "loopback": a module of one or two interfaces that sends back what the
// host writes, as far as the receive queue has room.
//   option "stream: <bytes per second>"  each open interface also produces a
//                                        counting pattern (0, 1, ... 255, 0, ...)
//   keys: "stream"  bytes per second of the pattern (0: none)
//         "stall"   1: the interfaces take no written bytes
#include <memory>

#include "module_model.h"

namespace sim {

std::unique_ptr<ModuleModel> create_loopback(const ModuleSetup& setup);

} // namespace sim
