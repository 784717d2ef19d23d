// The byte transport of the USB interfaces: open and close by identity,
// pieced transfers, queue status, purge, flow control and bit mode.
#include <algorithm>
#include <array>
#include <cstdint>

#include "core/file_logger.h"
#include "core/device_lists_lock.h"
#include "core/ftdi_d2xx_provider_error.h"
#include "core/translations.h"
#include "core/utilities.h"
#include "devices/usb/d2xx_constants.h"
#include "devices/usb/ftdi_d2xx_provider.h"
#include "platform/library_refusal.h"

// Asks the platform why the library that holds FT_Open refused; an empty reason logs the function
// and status only.
void FtdiD2xxProvider::log_failure(const char* function, FT_STATUS status) const {
    // The status alone rarely tells why; the library's own words go to the log.
    const std::string reason = platform::library_refusal(reinterpret_cast<const void*>(d2xx_.FT_Open));
    if (reason.empty()) main_log().log("D2XX %s ft_status:%u", function, status);
    else main_log().log("D2XX %s ft_status:%u: %s", function, status, reason.c_str());
}

// Logs before throwing, so the logged reason belongs to this failure and not to a later D2XX call.
void FtdiD2xxProvider::fail(const char* function, FT_STATUS status) const {
    log_failure(function, status);
    throw FtdiD2xxProviderError(function, status);
}

// Every status other than FT_OK counts as a failure.
void FtdiD2xxProvider::check(FT_STATUS status, const char* function) const {
    if (status != FT_OK) fail(function, status);
}

void FtdiD2xxProvider::open(const UsbInterface& interface) {
    const UsbInterfaceIdentity identity = interface.identity();
    // Error 4 when any of the three functions needed to enumerate and open is not loaded.
    if (!d2xx_.FT_CreateDeviceInfoList || !d2xx_.FT_GetDeviceInfoList || !d2xx_.FT_Open) throw Error(4);
    FT_HANDLE handle = nullptr;
    int index = -1;
    {
        // Indices hold only until the next enumeration, this provider's or
        // another copy's: resolve and open under both locks.
        DeviceListsLock device_lists;
        std::lock_guard list_lock(list_mutex_);
        // Checked before enumerating; handles_mutex_ is taken here inside list_mutex_, the
        // documented order.
        if (is_open_here(identity)) throw FtdiD2xxProviderError("FT_Open", d2xx_status_in_use);
        // A failing enumeration throws 902 and leaves the list empty, so resolve is never reached
        // with a stale list.
        enumerate();
        index = resolve(identity);
        if (index < 0) throw Error(54);
        // The index is valid only while list_mutex_ is held, since another enumeration may reorder
        // the list.
        if (const FT_STATUS status = d2xx_.FT_Open(index, &handle); status != FT_OK) {
            // state_at asks D2XX again, so the FT_Open failure is logged first.
            log_failure("FT_Open", status);
            // D2XX's status does not say why; its list tells an interface that
            // another process holds (this one's were refused above).
            if (state_at(index, identity) == InterfaceState::open)
                throw FtdiD2xxProviderError(
                    "FT_Open", status,
                    printf_to_string(translate_message("FT_Open: interface %s is open in another process"),
                                     interface.serial.c_str()));
            // Any other cause: 902 with FT_Open's own status and no extra text.
            throw FtdiD2xxProviderError("FT_Open", status);
        }
    }
    // Runs after the locks are released: the handle is not yet in handles_, so nothing else can
    // reach it.
    try {
        check(d2xx_.FT_SetTimeouts(handle, d2xx_read_timeout_ms, d2xx_write_timeout_ms), "FT_SetTimeouts");
        // Purged only when bytes are already queued; a failing queue query throws here and closes
        // the handle.
        if (queue_status(handle) != 0) purge_handle(handle);
    } catch (...) {
        // The close status is ignored, so the setup error is the one rethrown.
        d2xx_.FT_Close(handle);
        throw;
    }
    {
        // Stored only after the setup succeeded, so a failed open leaves no entry to block a
        // retry.
        std::lock_guard lock(handles_mutex_);
        handles_[identity] = handle;
    }
    main_log().log("USB %04X:%04X %s opened at D2XX index %d", interface.vid, interface.pid, interface.serial.c_str(),
                   index);
}

// The entry is removed under handles_mutex_, but FT_Close runs after the lock is released. An
// interface not in the table returns without a call.
void FtdiD2xxProvider::close(const UsbInterface& interface) {
    FT_HANDLE handle = nullptr;
    {
        std::lock_guard lock(handles_mutex_);
        const auto found = handles_.find(interface.identity());
        if (found == handles_.end()) return;
        handle = found->second;
        handles_.erase(found);
    }
    // Forgotten whatever FT_Close answers: a stale handle must not block a reopen.
    check(d2xx_.FT_Close(handle), "FT_Close");
}

bool FtdiD2xxProvider::is_open_here(const UsbInterfaceIdentity& identity) const {
    std::lock_guard lock(handles_mutex_);
    return handles_.count(identity) != 0;
}

// The handle is copied out and the lock released before the caller's D2XX call, so a long read
// never holds handles_mutex_.
FT_HANDLE FtdiD2xxProvider::handle_of(const UsbInterface& interface, const char* function) const {
    std::lock_guard lock(handles_mutex_);
    const auto found = handles_.find(interface.identity());
    if (found == handles_.end()) throw FtdiD2xxProviderError(function, d2xx_status_not_open);
    return found->second;
}

size_t FtdiD2xxProvider::read(const UsbInterface& interface, uint8_t* buffer, size_t count) {
    const FT_HANDLE handle = handle_of(interface, "FT_Read");
    return read_handle(handle, buffer, count);
}

size_t FtdiD2xxProvider::read_stream(const UsbInterface& interface, uint8_t* buffer, size_t count) {
    const FT_HANDLE handle = handle_of(interface, "FT_Read");
    // FT_Read takes a 32-bit count: a larger request is cut to UINT32_MAX bytes, and got is capped
    // at what was asked.
    const uint32_t asked = static_cast<uint32_t>(std::min<size_t>(count, UINT32_MAX));
    uint32_t got = 0;
    check(d2xx_.FT_Read(handle, buffer, asked, &got), "FT_Read");
    return std::min(got, asked);
}

size_t FtdiD2xxProvider::write(const UsbInterface& interface, const uint8_t* buffer, size_t count) {
    const FT_HANDLE handle = handle_of(interface, "FT_Write");
    return write_handle(handle, buffer, count);
}

uint32_t FtdiD2xxProvider::bytes_available(const UsbInterface& interface) {
    return queue_status(handle_of(interface, "FT_GetQueueStatus"));
}

// An interface not open here is reported as a failed FT_GetQueueStatus.
void FtdiD2xxProvider::purge(const UsbInterface& interface) {
    purge_handle(handle_of(interface, "FT_GetQueueStatus"));
}

void FtdiD2xxProvider::set_flow_control(const UsbInterface& interface, uint16_t flow, uint8_t xon, uint8_t xoff) {
    check(d2xx_.FT_SetFlowControl(handle_of(interface, "FT_SetFlowControl"), flow, xon, xoff), "FT_SetFlowControl");
}

void FtdiD2xxProvider::set_bit_mode(const UsbInterface& interface, uint8_t mask, uint8_t mode) {
    check(d2xx_.FT_SetBitMode(handle_of(interface, "FT_SetBitMode"), mask, mode), "FT_SetBitMode");
}

// No enumeration: the interface is found in the last list, then its state is asked of D2XX now.
InterfaceState FtdiD2xxProvider::interface_state(const UsbInterface& interface) {
    const UsbInterfaceIdentity identity = interface.identity();
    DeviceListsLock device_lists;
    std::lock_guard lock(list_mutex_);
    return state_at(resolve(identity), identity);
}

// An index of -1, a missing function or a failing query all read as absent rather than throwing.
InterfaceState FtdiD2xxProvider::state_at(int index, const UsbInterfaceIdentity& identity) const {
    if (!d2xx_.FT_GetDeviceInfoDetail || index < 0) return InterfaceState::absent;
    uint32_t flags = 0, type = 0, id = 0, location = 0;
    char serial[d2xx_serial_size] = {};
    char description[d2xx_description_size] = {};
    FT_HANDLE handle = nullptr;
    // The buffers have FTDI's fixed sizes, and bounded_d2xx_text reads the serial number only
    // within sizeof serial.
    if (d2xx_.FT_GetDeviceInfoDetail(static_cast<uint32_t>(index), &flags, &type, &id, &location, serial, description,
                                     &handle) != FT_OK)
        return InterfaceState::absent;
    // The list may have changed under the index since: only the same interface counts.
    if (id != identity.id || bounded_d2xx_text(serial, sizeof serial) != identity.serial) return InterfaceState::absent;
    return (flags & FT_FLAGS_OPENED) ? InterfaceState::open : InterfaceState::free;
}

// With count 600, pieces of 256, 256 and 88 bytes are asked for; if the second returns 100, done
// is 356 and the loop stops.
size_t FtdiD2xxProvider::read_handle(FT_HANDLE handle, uint8_t* buffer, size_t count) {
    size_t done = 0;
    while (done < count) {
        const uint32_t piece = static_cast<uint32_t>(std::min<size_t>(count - done, d2xx_piece_size));
        uint32_t got = 0;
        check(d2xx_.FT_Read(handle, buffer + done, piece, &got), "FT_Read");
        // A library reporting more than it was asked for cannot push the total past count.
        got = std::min(got, piece);
        done += got;
        if (got < piece) break; // the read time-out ended the piece
    }
    return done;
}

// Pieced like read_handle: a short count ends the transfer and the total written is returned.
size_t FtdiD2xxProvider::write_handle(FT_HANDLE handle, const uint8_t* buffer, size_t count) {
    size_t done = 0;
    while (done < count) {
        const uint32_t piece = static_cast<uint32_t>(std::min<size_t>(count - done, d2xx_piece_size));
        uint32_t put = 0;
        // D2XX takes a non-const buffer but only reads it.
        check(d2xx_.FT_Write(handle, const_cast<uint8_t*>(buffer + done), piece, &put), "FT_Write");
        put = std::min(put, piece);
        done += put;
        if (put < piece) break; // the write time-out ended the piece
    }
    return done;
}

// Unlike the polls in purge_handle, a failing query throws here.
uint32_t FtdiD2xxProvider::queue_status(FT_HANDLE handle) {
    uint32_t queued = 0;
    check(d2xx_.FT_GetQueueStatus(handle, &queued), "FT_GetQueueStatus");
    return queued;
}

// Bytes first seen at elapsed 30 ms give a wait of 2·30 + 10 = 70 ms before the final count; no
// bytes by the poll at 70 ms ends the purge with nothing read.
void FtdiD2xxProvider::purge_handle(FT_HANDLE handle) {
    using std::chrono::duration_cast;
    using std::chrono::milliseconds;
    const auto start = clock_.now();
    uint32_t queued = 0;
    milliseconds elapsed{0};
    for (;;) {
        clock_.sleep_for(purge_poll_step);
        const FT_STATUS status = d2xx_.FT_GetQueueStatus(handle, &queued);
        // Measured after the query, so the time taken by the query itself counts toward the settle
        // wait.
        elapsed = duration_cast<milliseconds>(clock_.now() - start);
        if (status != FT_OK) return;
        if (queued != 0) break;
        if (elapsed >= purge_quiet_limit) return;
    }
    clock_.sleep_for(2 * elapsed + purge_settle_extra);
    // The count read after settling sets how much is read away; bytes arriving later stay queued.
    if (d2xx_.FT_GetQueueStatus(handle, &queued) != FT_OK) return;
    std::array<uint8_t, d2xx_piece_size> scratch;
    while (queued > 0) {
        // Each read asks for at most 256 bytes; a failing read throws 902 from here.
        const size_t got = read_handle(handle, scratch.data(), std::min<size_t>(queued, scratch.size()));
        // Nothing came although the queue said so: stop rather than ask for ever.
        if (got == 0) return;
        // Capped at queued, so the unsigned count cannot wrap below zero.
        queued -= static_cast<uint32_t>(std::min<size_t>(got, queued));
    }
}
