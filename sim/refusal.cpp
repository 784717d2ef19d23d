#include "refusal.h"

#include <cstdarg>
#include <cstdio>

namespace sim {

namespace {
thread_local std::string last_refusal;
}

void refuse(int result, const char* format, ...) {
    char text[512];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    throw Refusal(result, text);
}

void set_refusal_text(const char* text) { last_refusal = text; }

void clear_refusal_text() { last_refusal.clear(); }

const char* refusal_text() { return last_refusal.c_str(); }

} // namespace sim
