/*
 * Checks a delay edit's text digit by digit: empty passes; more than three characters or any
 * non-digit fails; the value must not exceed largest_settling_delay_us.
 */
#include "gui/devices/delay_validator.h"

#include "core/settling_delay.h"

QValidator::State DelayValidator::validate(QString& input, int&) const {
    if (input.isEmpty()) return Acceptable;
    if (input.size() > 3) return Invalid;
    int value = 0;
    for (const QChar c : input) {
        if (c < u'0' || c > u'9') return Invalid;
        value = value * 10 + (c.unicode() - u'0');
    }
    return value <= largest_settling_delay_us ? Acceptable : Invalid;
}
