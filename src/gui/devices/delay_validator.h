#pragma once
// What the user may type into a delay edit: nothing, or one to three digits
// worth at most 127. Everything else is refused outright (Qt's QIntValidator
// keeps 128 to 999 as intermediate, which the hardware would wrap). A text
// set by a load is not checked: a stored 200 is shown and kept.
#include <QtGui/QValidator>

class DelayValidator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int& position) const override;
};
