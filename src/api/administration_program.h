#pragma once
// Where the administration program is looked for.
#include <string>
#include <vector>

// Candidates in order: the install layout's libexec directory reached from this
// library's directory, beside this library, the configured install prefix's
// libexec directory, ./admin.
std::vector<std::string> administration_program_candidates();
// The first candidate that is a regular file, or "".
std::string find_administration_program();
