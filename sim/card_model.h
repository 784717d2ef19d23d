#pragma once
// What a card model implements: the registers of its windows, read and
// written through the access libraries' seam, advanced lazily by model time.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "clock.h"

namespace sim {

enum class Bridge : unsigned { ox9162 = 0, ox952 = 1 };

using Options = std::map<std::string, std::string>;

struct CardSetup {
    Bridge bridge;
    uint32_t device_id;
    unsigned window_count;     // 1 (OX9162) or 2 (OX952: registers, UART)
    uint32_t window_size[2];   // bytes
    Options options;           // fixture options, validated by the model
};

class CardModel {
public:
    virtual ~CardModel() = default;

    // Brings the model to now; called before every access (no model threads).
    virtual void advance(Time now) { (void)now; }
    // The register byte of the cell at offset (a multiple of 4 inside the window).
    virtual uint8_t read8(unsigned window, uint32_t offset) = 0;
    // A 32-bit store to the cell at offset; value has only its low 8 bits set.
    virtual void write32(unsigned window, uint32_t offset, uint32_t value) = 0;
    // How long the next access to offset waits before it reaches the card,
    // outside the card's lock, as a descheduled host thread would; asking
    // consumes one armed stall.
    virtual std::chrono::nanoseconds access_stall(unsigned window, uint32_t offset) {
        (void)window;
        (void)offset;
        return {};
    }
    // Counts the test's releases: an access waiting on a stall goes on as
    // soon as this changes, so a test holds the host exactly until it has
    // moved the card, however late its own thread runs.
    virtual uint64_t stall_releases() const { return 0; }

    // Named inputs and outputs for the control API; unknown keys or values are refused.
    virtual void set(std::string_view key, double value);
    virtual double get(std::string_view key) const;
};

using CardModelFactory = std::unique_ptr<CardModel> (*)(const CardSetup& setup);

// Refuses every option of a model that takes none.
void reject_options(const Options& options, const char* model);

} // namespace sim
