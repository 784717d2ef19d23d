/*
 * Judges an alias name by its bytes and gives the log's English phrase for each verdict; the
 * length is tested before any byte, and the first bad byte decides the problem.
 */
#include "core/alias_names.h"

// The log text below names the bound.
static_assert(alias_name_bytes == 99);

AliasNameProblem alias_name_problem(std::string_view name) {
    if (name.size() > alias_name_bytes) return AliasNameProblem::too_long;
    for (const char c : name) {
        if (c == '\0') return AliasNameProblem::zero_byte;
        // Bytes 0x01 to 0x1F and DEL are refused; bytes from 0x80 up pass this test.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return AliasNameProblem::control_character;
    }
    return AliasNameProblem::none;
}

const char* alias_name_problem_log_text(AliasNameProblem problem) {
    switch (problem) {
    case AliasNameProblem::none: return nullptr;
    case AliasNameProblem::too_long: return "longer than 99 bytes";
    case AliasNameProblem::zero_byte: return "holds a zero byte";
    case AliasNameProblem::control_character: return "holds a control character";
    }
    return nullptr;
}

