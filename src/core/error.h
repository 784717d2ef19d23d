#pragma once
// The exception type of the whole library and the table of error texts.
#include <exception>

constexpr int error_message_size = 100;

class Error : public std::exception {
public:
    // Message is the translated table text of code, or "N/A".
    explicit Error(int code);
    // Message is the printf-style formatting of format (always a literal;
    // outside text goes in as Error(code, "%s", text)).
    Error(int code, const char* format, ...) __attribute__((format(printf, 3, 4)));

    const char* what() const noexcept override { return message_; }
    int code() const noexcept { return code_; }

private:
    char message_[error_message_size];
    int code_;
};

struct ErrorMessageRow {
    int code;
    const char* message;
};

// English texts, ended by {-1, nullptr}.
extern const ErrorMessageRow error_messages[];

// English table text of a code, or null when the table lacks it.
const char* error_table_text(int code);

// Translated table text of a code, or "N/A".
const char* error_text(int code);

