#pragma once
// What a USB module model implements: its interfaces as FTDI shows them, the
// bytes the host writes, and the bytes it produces in model time.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "card_model.h"
#include "clock.h"

namespace sim {

// The receive side of a module's interfaces, as its model sees it.
class ModulePorts {
public:
    virtual bool is_open(unsigned interface) const = 0;
    // Room left in the interface's receive queue (0 while it is not open).
    virtual size_t space(unsigned interface) const = 0;
    // Queues bytes for the host; returns how many fit. Bytes for an interface
    // that is not open are discarded (the count is returned as taken).
    virtual size_t deliver(unsigned interface, const uint8_t* bytes, size_t count) = 0;

protected:
    ~ModulePorts() = default;
};

struct ModuleSetup {
    unsigned interfaces_listed; // entries of the fixture's interfaces list, 0 when absent
    Options options;
};

class ModuleModel {
public:
    virtual ~ModuleModel() = default;

    virtual unsigned interface_count() const = 0;
    virtual uint16_t vendor_id() const = 0;
    virtual uint16_t product_id() const = 0;
    virtual std::string description() const = 0;
    // D2XX device type: 5 for one interface, 6 for two.
    virtual uint32_t device_type() const { return interface_count() == 1 ? 5 : 6; }
    // As FTDI shows a multi-interface chip: serial + "A", "B"...; one interface unchanged.
    virtual std::string interface_serial(unsigned interface, const std::string& module_serial) const;
    // description + " A", " B"...; one interface unchanged.
    virtual std::string interface_description(unsigned interface, const std::string& module_description) const;
    // Receive queue of a handle on the interface, in bytes.
    virtual size_t queue_capacity(unsigned interface) const { (void)interface; return 64 * 1024; }
    // The most the driver reads or writes on interface in one call; a longer
    // transfer is carried out and counted as a violation.
    virtual uint32_t largest_transfer(unsigned interface) const {
        (void)interface;
        return 256;
    }

    // Brings the model to now, delivering what it produced meanwhile.
    virtual void advance(Time now, ModulePorts& ports) { (void)now; (void)ports; }
    // When the interface will have produced wanted more bytes, if it produces any by itself.
    virtual std::optional<Time> output_due(unsigned interface, size_t wanted) const {
        (void)interface; (void)wanted;
        return std::nullopt;
    }
    // Bytes the host writes; returns how many the model takes (a stalled model takes fewer).
    virtual size_t write(unsigned interface, const uint8_t* bytes, size_t count, Time now, ModulePorts& ports) = 0;

    virtual void opened(unsigned interface, Time now) { (void)interface; (void)now; }
    virtual void closed(unsigned interface, Time now) { (void)interface; (void)now; }
    virtual void bit_mode_changed(unsigned interface, uint8_t mask, uint8_t mode) {
        (void)interface; (void)mask; (void)mode;
    }
    virtual void flow_control_changed(unsigned interface, uint16_t flow, uint8_t xon, uint8_t xoff) {
        (void)interface; (void)flow; (void)xon; (void)xoff;
    }
    // FT_ResetDevice.
    virtual void reset(unsigned interface, Time now) { (void)interface; (void)now; }

    virtual void set(std::string_view key, double value);
    virtual double get(std::string_view key) const;
};

using ModuleModelFactory = std::unique_ptr<ModuleModel> (*)(const ModuleSetup& setup);

} // namespace sim
