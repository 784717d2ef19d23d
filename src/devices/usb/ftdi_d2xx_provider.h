#pragma once
// The USB modules through FTDI's D2XX library: enumeration, grouping into
// modules and identification (the provider side), and the byte transport of
// each interface (the IOInterface side).
//
// Interfaces are addressed by identity (ids and serial number), resolved to a
// D2XX index only at open, so an open module keeps its own interface however
// the list changes. Handles of open interfaces live in a table of their own,
// which scans and list rebuilds never touch; only the opener closes one.
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/ftd2xx_library.h"
#include "core/outside_libraries.h"
#include "devices/usb/io_interface.h"
#include "devices/usb/purge_clock.h"
#include "devices/usb/usb_grouping.h"
#include "devices/usb/usb_model_table.h"
#include "devices/usb/usb_provider.h"

class FtdiD2xxProvider : public IOInterface, public UsbProvider {
public:
    // Calls D2XX only through d2xx; creates modules from models (ended by a
    // row without factory).
    explicit FtdiD2xxProvider(Ftd2xx& d2xx = ftd2xx_library(), const UsbModelRow* models = usb_model_table,
                              PurgeClock& clock = steady_purge_clock());
    // Closes every handle still open.
    ~FtdiD2xxProvider() override;

    // Enumerates afresh and opens the interface at its current index, with
    // the time-outs set and stale input purged. Error 54 when it is not
    // listed; 902 "FT_Open" status 3 when it is open here, and when another
    // process holds it, 902 whose text says so.
    // Nothing stays open when a step fails.
    void open(const UsbInterface& interface) override;
    // Closes and forgets the handle, whatever FT_Close answers, then throws
    // 902 "FT_Close" when it failed; nothing when the interface is not open.
    void close(const UsbInterface& interface) override;
    // In pieces of at most 256 bytes; a short piece ends the transfer.
    size_t read(const UsbInterface& interface, uint8_t* buffer, size_t count) override;
    // In one FT_Read: a FIFO interface delivers whole blocks at a time.
    size_t read_stream(const UsbInterface& interface, uint8_t* buffer, size_t count) override;
    size_t write(const UsbInterface& interface, const uint8_t* buffer, size_t count) override;
    uint32_t bytes_available(const UsbInterface& interface) override;
    // Waits up to 70 ms for input, lets it settle, then reads it away. A
    // failing queue query ends it silently; only the reading throws.
    void purge(const UsbInterface& interface) override;

    // Turns the groups of one enumeration into identified devices.
    virtual void create_devices(const UsbInterfaceGroups& groups);
    virtual void set_flow_control(const UsbInterface& interface, uint16_t flow, uint8_t xon, uint8_t xoff);
    virtual void set_bit_mode(const UsbInterface& interface, uint8_t mask, uint8_t mode);

    // "ftd2xx" when D2XX is not loaded.
    std::deque<std::string> missing_drivers() override;
    void scan() override;
    // Closes and deletes the found devices and frees the list; open handles stay.
    void close_all() override;

    // Listed or not (in the list of the last enumeration), free or open in
    // some process, asked of D2XX now. Every failure reads as absent.
    InterfaceState interface_state(const UsbInterface& interface);
    // A copy of the list of the last enumeration.
    std::vector<FT_DEVICE_LIST_INFO_NODE> device_information() const;

private:
    // With list_mutex_ held: replaces the list with a new enumeration; on failure
    // the list is left empty.
    void enumerate();
    // With list_mutex_ held: the index of identity in the list, or -1.
    int resolve(const UsbInterfaceIdentity& identity) const;
    // The handle of an open interface; 902 naming function, status 1, when
    // the interface is not open here.
    FT_HANDLE handle_of(const UsbInterface& interface, const char* function) const;
    bool is_open_here(const UsbInterfaceIdentity& identity) const;
    void add_unknown(const UsbInterfaceGroup& group, const std::string& problem_text);
    // With list_mutex_ held: the state of the interface at index, asked of
    // D2XX now; absent unless identity is still there.
    InterfaceState state_at(int index, const UsbInterfaceIdentity& identity) const;
    // A D2XX call that failed: logged with the library's reason, when it
    // gives one, then (fail) Error 902 naming function. Right after the call.
    void log_failure(const char* function, FT_STATUS status) const;
    [[noreturn]] void fail(const char* function, FT_STATUS status) const;
    void check(FT_STATUS status, const char* function) const;

    // The transport on a handle.
    size_t read_handle(FT_HANDLE handle, uint8_t* buffer, size_t count);
    size_t write_handle(FT_HANDLE handle, const uint8_t* buffer, size_t count);
    uint32_t queue_status(FT_HANDLE handle);
    void purge_handle(FT_HANDLE handle);

    Ftd2xx& d2xx_;
    const UsbModelRow* models_;
    PurgeClock& clock_;
    // Guards nodes; held across an enumeration and the open that follows it.
    mutable std::mutex list_mutex_;
    // Guards handles_; held only to look a handle up or change the table,
    // never during a D2XX call, so a streaming module never waits for an
    // enumeration. Taken after list_mutex_ when both are held.
    mutable std::mutex handles_mutex_;
    std::map<UsbInterfaceIdentity, FT_HANDLE> handles_;
};
