#pragma once
// The last error an exported function reported, and its decoding.
#include <exception>
#include <mutex>
#include <type_traits>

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

inline int report_to(LastErrorRecord& record, const char* name, const Error& e) {
    return report_export_error(record, name, e);
}
inline int report_unknown_to(LastErrorRecord& record, const char* name, const std::exception* e) {
    return report_unknown_exception(record, name, e);
}

// Writes the function name of code / 1000 and the text of code % 1000, each a
// Windows-1250 text of at most text_size - 1 bytes; a null output is skipped.
void decode_error(const LastErrorRecord& record, unsigned int code, char* function, char* message,
                  unsigned int text_size);

// The last-error record of one library instance. Exports on different handles
// may fail at the same time, so the record is written and read under a lock.
class LastError {
public:
    int report(const char* name, const Error& e) {
        std::lock_guard lock(mutex_);
        return report_export_error(record_, name, e);
    }
    int report_unknown(const char* name, const std::exception* e) {
        std::lock_guard lock(mutex_);
        return report_unknown_exception(record_, name, e);
    }
    void decode(unsigned int code, char* function, char* message, unsigned int text_size) const {
        std::lock_guard lock(mutex_);
        decode_error(record_, code, function, message, text_size);
    }
    LastErrorRecord snapshot() const {
        std::lock_guard lock(mutex_);
        return record_;
    }

private:
    mutable std::mutex mutex_;
    LastErrorRecord record_;
};

inline int report_to(LastError& record, const char* name, const Error& e) { return record.report(name, e); }
inline int report_unknown_to(LastError& record, const char* name, const std::exception* e) {
    return record.report_unknown(name, e);
}

// Runs operation; turns whatever it throws into the export's code. Success is
// 0, or what the operation returns when it returns a code of its own.
template <class Record, class Operation>
int guarded_export(Record& record, const char* name, Operation&& operation) noexcept {
    try {
        if constexpr (std::is_void_v<std::invoke_result_t<Operation&>>) {
            operation();
            return 0;
        } else {
            return operation();
        }
    } catch (const Error& e) {
        return report_to(record, name, e);
    } catch (const std::exception& e) {
        return report_unknown_to(record, name, &e);
    } catch (...) {
        return report_unknown_to(record, name, nullptr);
    }
}
