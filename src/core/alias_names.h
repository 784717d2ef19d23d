#pragma once
// The one rule for alias names the C interface can list and open. The library
// leaves other names out of its lists; the administration program refuses to
// make them.
#include <cstddef>
#include <string_view>

#include "zorek_lyn36.h"

// An alias is handed out whole in a text output (its bytes as stored).
inline constexpr size_t alias_name_bytes = ZK_TEXT_SIZE - 1;

enum class AliasNameProblem { none, too_long, zero_byte, control_character };

AliasNameProblem alias_name_problem(std::string_view name);

// Why such a name is left out, in the log's English words; null for none.
const char* alias_name_problem_log_text(AliasNameProblem problem);

