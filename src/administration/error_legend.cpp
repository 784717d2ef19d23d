/*
 * Splits an error code into its error part and call-number part and builds the legend text from
 * the error and function tables, which write_errors_legend hands to platform::replace_file.
 */
#include "administration/error_legend.h"

#include "core/call_numbers.h"
#include "core/error.h"
#include "core/translations.h"
#include "core/utilities.h"
#include "platform/file_io.h"

namespace {

constexpr unsigned int calls_per_code = 1000;

} // namespace

DecodedError decode_error_code(unsigned int code) {
    // 12007 gives low 7 and high 12: the table text for error 7 and the name of call number 12.
    const unsigned int low = code % calls_per_code;
    const unsigned int high = code / calls_per_code;
    return {error_table_text(static_cast<int>(low)), function_name_of(static_cast<int>(high))};
}

std::string errors_legend_text() {
    std::string text = translate_message("Error codes:");
    text += "\n";
    for (const ErrorMessageRow* row = error_messages; row->message; ++row)
        text += printf_to_string("%i: %s\n", row->code, translate_message(row->message));
    text += "\n";
    text += translate_message("Function numbers:");
    text += "\n";
    for (const FunctionNumberRow* row = function_numbers; row->name; ++row)
        text += printf_to_string("%i: %s\n", row->number * static_cast<int>(calls_per_code), row->name);
    return text;
}

void write_errors_legend(const std::string& path) { platform::replace_file(path, errors_legend_text()); }
