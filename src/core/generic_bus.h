#pragma once
// One transport (PCI, USB): its providers, the placeholder types of hardware
// that cannot be driven, and the union of what the providers found.
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/devices_provider.h"
#include "core/error.h"

class GenericBus {
public:
    GenericBus() = default;
    // The library owns its buses through this class.
    virtual ~GenericBus() = default;
    GenericBus(const GenericBus&) = delete;
    GenericBus& operator=(const GenericBus&) = delete;

    // The providers' factories, in provider order.
    virtual std::deque<DeviceFactory> types();
    // The type name of the model factory makes, read from the bus's model
    // tables without building one; null when the tables do not say.
    virtual const char* type_name_of(DeviceFactory factory) const {
        (void)factory;
        return nullptr;
    }
    // The providers' missing outside libraries, in provider order.
    virtual std::deque<std::string> missing_drivers();
    // Scans every provider in order and lists what they found, in provider
    // order. A provider's Error does not stop the others (one failing library
    // must not hide the rest of the hardware): what it found before the Error
    // stays listed, and the first Error is returned for the caller to raise
    // when what it looked for was not found.
    [[nodiscard]] virtual std::optional<Error> scan();
    // Empties the found list, then closes all of every provider.
    virtual void close_all();
    // "PCI", "USB".
    virtual const char* name() const = 0;

    const std::deque<GenericDevice*>& found() const { return found_devices; }
    // A bus without providers finds nothing (the test bus outside tests).
    bool has_providers() const { return !providers.empty(); }
    // The placeholder types' prototypes, built at the first call (from any thread).
    const std::deque<std::unique_ptr<GenericDevice>>& unknown_types() const;

protected:
    // Factories of the placeholder types (PciUnknown, UsbUnknown), set by the concrete bus.
    std::deque<DeviceFactory> unknown_factories;
    // The concrete bus's provider members, in a fixed order; not owned.
    std::deque<DevicesProvider*> providers;
    // The providers' found devices after the last scan; not owned.
    std::deque<GenericDevice*> found_devices;

private:
    mutable std::once_flag unknown_built;
    mutable std::deque<std::unique_ptr<GenericDevice>> unknown_prototypes; // complete once unknown_built is passed
};
