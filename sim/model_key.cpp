/*
 * Splits a control-API key at its first colon: "gain:2:3" gives name "gain" and index "2:3", and
 * "gain:" gives an empty index.
 */
#include "model_key.h"

namespace sim {

ModelKey split_key(std::string_view key) {
    const size_t colon = key.find(':');
    if (colon == std::string_view::npos) return {std::string(key), std::nullopt};
    return {std::string(key.substr(0, colon)), std::string(key.substr(colon + 1))};
}

} // namespace sim
