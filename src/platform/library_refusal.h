#pragma once
// Why a loaded outside library refused a call, when it can tell.
#include <string>

namespace platform {

// The text the library holding function gives for the last call it refused on
// this thread, or "" when it offers none. Our virtual hardware offers one
// (zk_sim_refusal, found among the library's own dependencies); FTDI's D2XX
// library does not. Ask right after the failing call, on its thread.
std::string library_refusal(const void* function);

} // namespace platform
