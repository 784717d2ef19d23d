/*
 * Validates and parses the error code field by the same rule, whole_number, so only a text the
 * field accepts yields a number other than the fallback 0.
 */
#include "gui/admin/error_code_validator.h"

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>

namespace {

// The number, when text is an optional '-' and decimal digits within int32.
std::optional<int32_t> whole_number(const QString& text) {
    const std::string bytes = text.toStdString();
    if (bytes.empty() || bytes == "-") return std::nullopt;
    for (size_t i = 0; i < bytes.size(); ++i)
        if (!(bytes[i] >= '0' && bytes[i] <= '9') && !(i == 0 && bytes[i] == '-')) return std::nullopt;
    int32_t value = 0;
    const auto [end, error] = std::from_chars(bytes.data(), bytes.data() + bytes.size(), value, 10);
    // from_chars reports result_out_of_range beyond int32, so "2147483648" is refused, and a parse
    // that stops early fails the end check.
    if (error != std::errc() || end != bytes.data() + bytes.size()) return std::nullopt;
    return value;
}

} // namespace

QValidator::State ErrorCodeValidator::validate(QString& input, int&) const {
    if (input.isEmpty() || input == QLatin1String("-")) return Intermediate;
    return whole_number(input) ? Acceptable : Invalid;
}

unsigned int parse_error_code(const QString& text) {
    const std::optional<int32_t> value = whole_number(text);
    return value ? static_cast<unsigned int>(*value) : 0;
}
