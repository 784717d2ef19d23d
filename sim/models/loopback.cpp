/*
 * Simulates an echo module. Each byte the host writes is handed straight back to the same
 * interface's receive queue, as far as the queue has room. When the stream rate is above zero,
 * each open interface also produces a counting byte pattern. advance tops the pattern up to what
 * the time elapsed since the interface opened allows. Both the host's writes and the pattern go
 * through ModulePorts, which reports how many bytes each queue took. opened resets a port's clock
 * and count, and so does every change of the "stream" key.
 */
#include "models/loopback.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "numbers.h"
#include "refusal.h"
#include "zorek_sim/control.h"

namespace sim {

namespace {

// Every loopback module reports this vendor id and the product id below, whatever its fixture
// entry says.
constexpr uint16_t ftdi_vendor = 0x0403;
constexpr uint16_t ft232r_product = 0x6001;
// The fastest stream, option and key alike; a whole number of bytes per second.
constexpr uint32_t most_bytes_per_second = 100000000;

// Keeps one Port per interface; their number is fixed when the model is created.
class Loopback : public ModuleModel {
public:
    // A rate of 0 means no pattern; only echoing takes place.
    Loopback(unsigned interfaces, double rate) : ports_(interfaces), rate_(rate) {}

    unsigned interface_count() const override { return static_cast<unsigned>(ports_.size()); }
    uint16_t vendor_id() const override { return ftdi_vendor; }
    uint16_t product_id() const override { return ft232r_product; }
    std::string description() const override { return "Zorek Loopback"; }

    // The caller supplies the current time. The pattern depends only on that time, so calling more
    // often only spreads the same bytes more finely.
    void advance(Time now, ModulePorts& ports) override {
        if (rate_ <= 0) return;
        for (unsigned i = 0; i < ports_.size(); ++i) {
            Port& port = ports_[i];
            if (!port.open) continue;
            // Example: at rate 1000 and 0.5 s after the origin, 500 bytes are due. If 300 have
            // been produced, up to 200 more are delivered.
            const double elapsed = std::chrono::duration<double>(now - port.origin).count();
            const uint64_t due = static_cast<uint64_t>(elapsed * rate_);
            // A clock that has not moved on, or a full backlog already delivered, leaves nothing
            // to do.
            if (due <= port.produced) continue;
            // With the queue full the pattern waits, as a chip under handshake does.
            const size_t count = static_cast<size_t>(std::min<uint64_t>(due - port.produced, ports.space(i)));
            // Each byte is the low 8 bits of its position in the stream. The pattern therefore
            // continues across calls and wraps after 255.
            std::vector<uint8_t> pattern(count);
            for (size_t k = 0; k < count; ++k) pattern[k] = static_cast<uint8_t>(port.produced + k);
            // The count advances only by what deliver took, so bytes refused now are produced
            // again later.
            port.produced += ports.deliver(i, pattern.data(), count);
        }
    }

    // Tells when the pattern will have produced wanted more bytes. With no stream or a closed
    // port, nothing is ever due.
    std::optional<Time> output_due(unsigned interface, size_t wanted) const override {
        const Port& port = ports_[interface];
        if (rate_ <= 0 || !port.open) return std::nullopt;
        // Example: at rate 1000 with 300 bytes produced, 100 more are due at the origin plus 0.4
        // s.
        const double seconds = static_cast<double>(port.produced + wanted) / rate_;
        return port.origin + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    }

    // Returns how many bytes the model accepted. Bytes beyond the receive queue's space are not
    // taken, and the rest is left to the host.
    size_t write(unsigned interface, const uint8_t* bytes, size_t count, Time, ModulePorts& ports) override {
        // When stalled, no bytes are taken, and nothing is echoed.
        if (stall_) return 0;
        return ports.deliver(interface, bytes, std::min(count, ports.space(interface)));
    }

    // Each open restarts the pattern at 0 and counts its timing from the moment of opening.
    void opened(unsigned interface, Time now) override {
        ports_[interface] = {true, now, 0};
    }
    // Only the open flag is cleared; the origin and count are left until the next open resets
    // them.
    void closed(unsigned interface, Time) override { ports_[interface].open = false; }

    // "stream" takes whole numbers of bytes per second from 0 to 100000000, and "stall" takes 0 or
    // 1. Any other key goes to the base class, which refuses it.
    void set(std::string_view key, double value) override {
        if (key == "stream") {
            // Resetting the origin is needed because the due count is computed from the origin.
            // Without it, raising the rate would make the pattern produced since the last open due
            // at once.
            rate_ = double(checked_whole(value, 0, most_bytes_per_second, "stream"));
            // The new rate counts from now.
            for (Port& port : ports_) port.origin = Clock::now(), port.produced = 0;
        } else if (key == "stall") {
            if (value != 0 && value != 1) refuse(ZK_SIM_REFUSED, "stall is 0 or 1, not %g", value);
            stall_ = value != 0;
        } else {
            ModuleModel::set(key, value);
        }
    }

    // Reads back the current rate and stall flag.
    double get(std::string_view key) const override {
        if (key == "stream") return rate_;
        if (key == "stall") return stall_ ? 1 : 0;
        return ModuleModel::get(key);
    }

private:
    // The per-interface pattern state.
    struct Port {
        bool open = false;
        Time origin{};
        // Bytes of the pattern already taken by the receive queue since origin.
        uint64_t produced = 0;
    };
    std::vector<Port> ports_;
    // Bytes per second of the pattern, shared by every interface.
    double rate_;
    bool stall_ = false;
};

} // namespace

// Builds the model from its fixture entry. A module listing no interfaces gets one, more than two
// are refused, and "stream" is the only option accepted.
std::unique_ptr<ModuleModel> create_loopback(const ModuleSetup& setup) {
    const unsigned interfaces = setup.interfaces_listed == 0 ? 1 : setup.interfaces_listed;
    if (interfaces > 2) refuse(ZK_SIM_REFUSED, "model loopback has one or two interfaces, not %u", interfaces);
    double rate = 0;
    for (const auto& [name, value] : setup.options) {
        if (name != "stream") refuse(ZK_SIM_REFUSED, "unknown option '%s' of model loopback", name.c_str());
        // parse_number is given the option text, the bound most_bytes_per_second and the name for
        // its messages.
        rate = parse_number(value, most_bytes_per_second, "stream");
    }
    return std::make_unique<Loopback>(interfaces, rate);
}

} // namespace sim
