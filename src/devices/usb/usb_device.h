#pragma once
// The base of every USB module: its interfaces, the identity taken from its
// main interface, and the interfaces this object holds open.
#include <map>
#include <set>

#include "core/generic_device.h"
#include "devices/usb/usb_interface.h"

class FtdiD2xxProvider;

class UsbDevice : public GenericDevice {
public:
    UsbDevice();
    // Copies the interfaces, the ids, the provider and the D2XX index; a copy
    // holds nothing open (it starts closed and closes only what it opens).
    UsbDevice(const UsbDevice& other);

    // The identity of the main interface: ids, serial number, "usb1_VVVVPPPPserial", "sn:serial".
    void identify() override;
    // The interface with the smallest key; Error 55 for a module without interfaces.
    virtual const UsbInterface& main_interface() const;
    // The panel its model's row names.
    const char* parameters_panel() const override;

    std::map<int, UsbInterface> interfaces; // by interface key
    int vid = 0;
    int pid = 0;
    FtdiD2xxProvider* provider = nullptr; // the provider that found the module; not owned
    int d2xx_index = -1;                  // of the main interface, where the scan saw it

protected:
    // Opens the interface under key through the provider and remembers it.
    // Error 55 for a key the module lacks, Error 4 without a provider.
    void open_interface(int key);
    // Closes every interface this object opened, highest key first; all are closed and forgotten
    // even when one fails, and the first failure is thrown afterwards.
    void close_opened_interfaces();
    // Closes and forgets one interface this object opened (a failing close
    // still forgets it); nothing when it is not open here.
    void close_interface(int key);
    bool holds_interface(int key) const { return opened_keys_.count(key) != 0; }
    // The interface's state on the provider; absent without provider or key.
    InterfaceState interface_state(int key) const;

private:
    std::set<int> opened_keys_;
};
