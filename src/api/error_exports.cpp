#include "zorek_lyn36.h"

#include "core/last_error.h"

namespace {
// The library object will own the record; until then nothing is recorded.
const LastErrorRecord no_errors_recorded{};
} // namespace

extern "C" ZK_API int Zk_Get_ErrorMessage(unsigned int code, char* function, char* message) {
    try {
        decode_error(no_errors_recorded, code, function, message, ZK_TEXT_SIZE);
    } catch (...) {
    }
    return 0;
}
