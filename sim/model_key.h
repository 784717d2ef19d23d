#pragma once
// The keys of the control API as card models take them: "name" or
// "name:<index>".
#include <optional>
#include <string>
#include <string_view>

namespace sim {

struct ModelKey {
    std::string name;
    std::optional<std::string> index; // the text after the colon; none without one
};

ModelKey split_key(std::string_view key);

} // namespace sim
