#pragma once
// The error code field: whole numbers of the signed 32-bit range only, in
// the C locale (no group separators, whatever the language), and the one
// parse that reads the field by the same rule.
#include <QtGui/QValidator>

class ErrorCodeValidator : public QValidator {
public:
    using QValidator::QValidator;
    // Empty and "-" are Intermediate; anything else that is not a whole
    // number inside the range (also one beyond it) is Invalid.
    State validate(QString& input, int& position) const override;
};

// The field's number as an unsigned 32-bit code (-2 gives 4294967294); 0 when
// the text is not a whole number of the range.
unsigned int parse_error_code(const QString& text);
