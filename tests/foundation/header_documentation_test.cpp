// The public header documents every function and lists the codes the library uses.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "core/call_numbers.h"
#include "core/error.h"

namespace {

// Reads the header named by ZK_PUBLIC_HEADER. A file that fails to open yields no lines, and the
// prototype test below would then fail on its count of 55.
std::vector<std::string> header_lines() {
    std::ifstream in(ZK_PUBLIC_HEADER);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(PublicHeader, every_exported_function_has_a_documentation_comment) {
    const auto lines = header_lines();
    const std::regex prototype(R"(^ZK_API \w+\*? (Zk_\w+)\()");
    int prototypes = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::smatch match;
        if (!std::regex_search(lines[i], match, prototype)) continue;
        ++prototypes;
        size_t j = i;
        while (j > 0 && lines[j - 1].empty()) --j;
        ASSERT_GT(j, 0u);
        const std::string& above = lines[j - 1];
        EXPECT_TRUE(above.size() >= 2 && above.compare(above.size() - 2, 2, "*/") == 0)
            << match[1] << " has no comment";
    }
    EXPECT_EQ(prototypes, 55);
}

// A row is a line of the form " *", a number, two spaces and a name. A row whose name is a Zk_
// identifier counts as a call anywhere in the file. Other rows count as errors only between a line
// containing "Error codes:" and a later one containing "TEXTS".
TEST(PublicHeader, lists_the_call_numbers_and_error_codes_of_the_tables) {
    const auto lines = header_lines();
    std::set<std::pair<int, std::string>> calls, errors;
    const std::regex call_line(R"(^ \*\s+(\d+)  (Zk_\w+)$)");
    const std::regex error_line(R"(^ \*\s+(\d+)  (.+)$)");
    bool in_errors = false;
    for (const auto& line : lines) {
        if (line.find("Error codes:") != std::string::npos) in_errors = true;
        if (line.find("TEXTS") != std::string::npos) in_errors = false;
        std::smatch match;
        if (std::regex_match(line, match, call_line))
            calls.emplace(std::stoi(match[1]), match[2]);
        else if (in_errors && std::regex_match(line, match, error_line))
            errors.emplace(std::stoi(match[1]), match[2]);
    }
    std::set<std::pair<int, std::string>> expected_calls, expected_errors;
    // Both tables end with a row numbered -1, and the sets built from them must equal what the
    // header lists, with no row missing or extra.
    for (const FunctionNumberRow* row = function_numbers; row->number != -1; ++row)
        expected_calls.emplace(row->number, row->name);
    for (const ErrorMessageRow* row = error_messages; row->code != -1; ++row)
        expected_errors.emplace(row->code, row->message);
    EXPECT_EQ(calls, expected_calls);
    EXPECT_EQ(errors, expected_errors);
}

} // namespace
