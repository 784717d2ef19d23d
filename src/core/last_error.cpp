/*
 * Stores errors thrown under the C interface in a LastErrorRecord and turns a returned code back
 * into texts. report_export_error keeps the message and code and returns call_code's value for the
 * function name. decode_error splits a code into a function number and a remainder, both converted
 * to Windows-1250.
 */
#include "core/last_error.h"

#include <cstring>

#include "core/call_numbers.h"
#include "core/text.h"
#include "core/translations.h"
#include "core/utilities.h"

namespace {
constexpr int unknown_exception_code = 999;
}

int report_export_error(LastErrorRecord& record, const char* name, const Error& e) {
    copy_utf8_bounded(record.last_error_message, sizeof record.last_error_message, e.what());
    record.last_error_code = e.code();
    return call_code(name, e.code());
}

// A null e, or a null what(), still records code 999 with a fixed text.
int report_unknown_exception(LastErrorRecord& record, const char* name, const std::exception* e) {
    const char* text = e ? e->what() : nullptr;
    return report_export_error(record, name, Error(unknown_exception_code, "%s", text ? text : "unknown exception"));
}

void decode_error(const LastErrorRecord& record, unsigned int code, char* function, char* message,
                  unsigned int text_size) {
    if (function) {
        const char* name = function_name_of(static_cast<int>(code / 1000));
        utf8_to_cp1250(function, text_size, name ? name : "N/A");
    }
    if (message) {
        // Code 12011 gives function 12 and remainder 11; the recorded message is shown only when
        // the remainder equals the last stored code, otherwise the generic error text.
        const int remainder = static_cast<int>(code % 1000);
        const char* text = remainder == record.last_error_code ? translate_message(record.last_error_message)
                                                               : error_text(remainder);
        utf8_to_cp1250(message, text_size, text);
    }
}
