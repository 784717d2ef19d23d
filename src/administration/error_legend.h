#pragma once
// Codes returned by the Zk_ functions, turned back into texts: one code
// decoded by the tables alone (no last error), and the legend of every error
// code and call number written to a file.
#include <string>

struct DecodedError {
    const char* message = nullptr;  // English table text of code % 1000, or null
    const char* function = nullptr; // name of call number code / 1000, or null
};

// Unsigned 32-bit arithmetic: -2 typed as a code is 4294967294.
DecodedError decode_error_code(unsigned int code);

// The legend in the active language: "Error codes:", one line "<code>: <text>"
// per error, an empty line, "Function numbers:", one line "<n * 1000>: <name>"
// per call number (names untranslated). UTF-8, every line ended by LF.
std::string errors_legend_text();

// Writes the legend whole or not at all: a failure (std::ios_base::failure)
// leaves an existing file untouched and no temporary file behind.
void write_errors_legend(const std::string& path);
