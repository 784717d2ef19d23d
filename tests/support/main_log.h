#pragma once
// The library's log as a test reads it back.
#include <fstream>
#include <string>

// Lines of ZOREK_LYN36.log in the current directory that contain text. The
// file outlives the test process: count before and after, not from zero.
inline size_t main_log_lines_with(const std::string& text) {
    std::ifstream log("ZOREK_LYN36.log");
    size_t count = 0;
    for (std::string line; std::getline(log, line);) count += line.find(text) != std::string::npos;
    return count;
}
