#include "refusal.h"

#include <cstdarg>
#include <cstdio>

namespace sim {

namespace {
// Trivially destructible: a late call during exit, after this thread's
// thread-local destructors ran, still finds it intact.
thread_local char last_refusal[512];
} // namespace

void refuse(int result, const char* format, ...) {
    char text[512];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    throw Refusal(result, text);
}

void set_refusal_text(const char* text) { std::snprintf(last_refusal, sizeof last_refusal, "%s", text); }

void clear_refusal_text() { last_refusal[0] = '\0'; }

const char* refusal_text() { return last_refusal; }

} // namespace sim
