/*
 * Maps error codes to English texts, translates them on the way out, and fills each Error's fixed
 * 100-byte message. The message comes either from that table or from a printf-style format, and an
 * over-long formatted text is cut at the position utf8_boundary gives.
 */
#include "core/error.h"

#include <cstdarg>
#include <cstdio>

#include "core/text.h"
#include "core/translations.h"

// Scanned in order until the {-1, nullptr} row; a code it lacks, such as 1 or 114, gives null from
// error_table_text and "N/A" from error_text.
constexpr ErrorMessageRow error_messages[] = {
    {2, "wrong device handle"},
    {3, "This device does not support requested feature."},
    {4, "missing driver"},
    {5, "wrong index"},
    {6, "wrong name"},
    {7, "wrong values"},
    {8, "wrong type"},
    {9, "wrong parameter"},
    {10, "given parameter has value NULL"},
    {11, "given parameter is out of range"},
    {12, "unknown language"},
    {13, "wrong offset"},
    {50, "device is not opened"},
    {51, "device is already opened"},
    {52, "unable to open the device"},
    {53, "unable to close the device"},
    {54, "device is not connected"},
    {55, "missing or broken device part"},
    {100, "acquisition is running"},
    {101, "acquisition is stopped"},
    {102, "unsupported acquisition mode"},
    {103, "empty acquisition configuration"},
    {104, "acquisition buffer overflow"},
    {105, "acquisition frequency not set"},
    {106, "acquisition configuration - wrong index"},
    {107, "acquisition configuration - wrong param0"},
    {108, "acquisition configuration - wrong param1"},
    {109, "acquisition configuration - too much channels"},
    {110, "acquisition configuration - input already occupied"},
    {111, "acquisition configuration - missing channels"},
    {112, "acquisition checksum mismatch"},
    {113, "acquisition unknown error"},
    {150, "IRQ error"},
    {151, "MPU initialization timeout"},
    {152, "MPU initialization error"},
    {153, "MPU single acquisition timeout"},
    {154, "MPU address read failure"},
    {155, "PCI initialization error"},
    {156, "PCI UART error"},
    {900, "KX1 error"},
    {901, "KX4 error"},
    {902, "FTD2xx error"},
    {903, "broken configuration"},
    {904, "administration program not found"},
    {905, "device contains wrong firmware"},
    {-1, nullptr},
};

const char* error_table_text(int code) {
    for (const ErrorMessageRow* row = error_messages; row->code != -1; ++row)
        if (row->code == code) return row->message;
    return nullptr;
}

const char* error_text(int code) {
    const char* text = error_table_text(code);
    return text ? translate_message(text) : "N/A";
}

Error::Error(int code) : code_(code) {
    copy_utf8_bounded(message_, sizeof message_, error_text(code));
}

Error::Error(int code, const char* format, ...) : code_(code) {
    va_list arguments;
    va_start(arguments, format);
    // vsnprintf returns the length the whole text would need, so 100 or more means the message
    // buffer holds a cut copy.
    const int length = std::vsnprintf(message_, sizeof message_, format, arguments);
    va_end(arguments);
    // A formatting failure leaves an empty message rather than whatever vsnprintf may have
    // written.
    if (length < 0) {
        message_[0] = '\0';
    } else if (static_cast<size_t>(length) >= sizeof message_) {
        // The terminator goes where utf8_boundary says within the first 99 bytes, not simply at
        // the last byte, so a cut cannot end inside a multibyte character.
        message_[utf8_boundary(message_, sizeof message_ - 1)] = '\0';
    }
}

