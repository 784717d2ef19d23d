/*
 * Small file readers for the tests; a file that cannot be opened reads as empty.
 */
#pragma once
// Helpers shared by the foundation tests.
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../support/temporary_directory.h"

inline std::vector<unsigned char> read_file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::vector<std::string> read_lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    // getline drops each newline and still returns a last line that lacks one.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

