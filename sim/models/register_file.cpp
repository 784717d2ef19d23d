/*
 * Implements the register-file card model. Each window is a vector of one-byte cells, one per
 * 4-byte offset, reached both by bus accesses and by the set and get control keys. A 32-bit write
 * keeps only the low byte of the value, and a byte read returns that cell. locate parses
 * "cell:<window>:<offset>" keys and refuses malformed keys and offsets that are unaligned or
 * outside a set-up window.
 */
#include "models/register_file.h"

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "numbers.h"
#include "refusal.h"
#include "zorek_sim/control.h"

namespace sim {

namespace {

class RegisterFile : public CardModel {
public:
    explicit RegisterFile(const CardSetup& setup) {
        // Windows at or beyond window_count keep an empty vector.
        for (unsigned w = 0; w < setup.window_count; ++w) cells_[w].assign(setup.window_size[w] / 4, 0);
    }

    // Offsets 4 to 7 all read cell 1.
    uint8_t read8(unsigned window, uint32_t offset) override { return cells_[window][offset / 4]; }

    void write32(unsigned window, uint32_t offset, uint32_t value) override {
        cells_[window][offset / 4] = static_cast<uint8_t>(value);
    }

    void set(std::string_view key, double value) override {
        // Refuses fractions, values outside 0..255, and NaN, since NaN fails every comparison.
        if (!(value >= 0 && value <= 255 && value == std::floor(value)))
            refuse(ZK_SIM_REFUSED, "a cell holds a byte, not %g", value);
        const auto [window, index] = locate(key);
        cells_[window][index] = static_cast<uint8_t>(value);
    }

    double get(std::string_view key) const override {
        const auto [window, index] = locate(key);
        return cells_[window][index];
    }

private:
    // Window and cell index of a key "cell:<window>:<offset>".
    std::pair<uint32_t, uint32_t> locate(std::string_view key) const {
        const std::string text(key);
        const auto first = text.find(':');
        // The second colon is searched for only when a first one exists.
        const auto second = first == std::string::npos ? first : text.find(':', first + 1);
        // The text before the first colon must be exactly "cell".
        if (second == std::string::npos || text.compare(0, first, "cell") != 0)
            refuse(ZK_SIM_REFUSED, "the model has no key '%s' (keys: cell:<window>:<offset>)", text.c_str());
        // The window number is parsed with a limit of 1.
        const uint32_t window = parse_number(text.substr(first + 1, second - first - 1), 1, "window");
        const uint32_t offset = parse_number(text.substr(second + 1), 0xFFFFFFFF, "offset");
        // Example: "cell:1:8" gives window 1, cell 2. An offset of 6, or a window with no cells,
        // is refused.
        if (cells_[window].empty() || offset % 4 != 0 || offset / 4 >= cells_[window].size())
            refuse(ZK_SIM_REFUSED, "no cell at window %u offset %u", window, offset);
        return {window, offset / 4};
    }

    std::vector<uint8_t> cells_[2];
};

} // namespace

std::unique_ptr<CardModel> create_register_file(const CardSetup& setup) {
    reject_options(setup.options, "register-file");
    return std::make_unique<RegisterFile>(setup);
}

} // namespace sim
