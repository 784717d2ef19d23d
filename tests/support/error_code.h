#pragma once
// The code of the Error an operation throws, 0 when it succeeds.
#include <string>

#include "core/call_numbers.h"
#include "core/error.h"

// The code an export returns for error.
inline int code_of(const char* function, int error) { return call_code(function, error); }

template <class Operation>
int error_code_of(Operation&& operation) {
    try {
        operation();
    } catch (const Error& e) {
        return e.code();
    }
    return 0;
}

// The text of the Error an operation throws, "" when it succeeds.
template <class Operation>
std::string error_text_of(Operation&& operation) {
    try {
        operation();
    } catch (const Error& e) {
        return e.what();
    }
    return {};
}
