#pragma once
// The last error an exported function reported, and its decoding.
#include <exception>

#include "core/error.h"

struct LastErrorRecord {
    char last_error_message[error_message_size] = "";
    int last_error_code = -1;
};

// Records e and returns the export's code: call number * 1000 + e's code, or
// the bare code when the name has no call number.
int report_export_error(LastErrorRecord& record, const char* name, const Error& e);

// The same for an exception that is not an Error (e may be null): code 999 with
// e's what(), or "unknown exception".
int report_unknown_exception(LastErrorRecord& record, const char* name, const std::exception* e);

// Writes the function name of code / 1000 and the text of code % 1000, each a
// Windows-1250 text of at most text_size - 1 bytes; a null output is skipped.
void decode_error(const LastErrorRecord& record, unsigned int code, char* function, char* message,
                  unsigned int text_size);

// Runs operation; turns whatever it throws into the export's code (0 on success).
template <class Operation>
int guarded_export(LastErrorRecord& record, const char* name, Operation&& operation) noexcept {
    try {
        operation();
        return 0;
    } catch (const Error& e) {
        return report_export_error(record, name, e);
    } catch (const std::exception& e) {
        return report_unknown_exception(record, name, &e);
    } catch (...) {
        return report_unknown_exception(record, name, nullptr);
    }
}
