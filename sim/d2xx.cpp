// The D2XX exports of libftd2xx.so over the virtual modules.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <thread>

#include "front_end.h"
#include "hardware.h"
#include "refusal.h"

namespace sim::d2xx {

namespace {

// A stalled write looks again this often even when nothing wakes it.
constexpr auto stalled_write_poll = std::chrono::milliseconds(1);
// A reader never sleeps less than this, so a model that is due but cannot
// deliver does not make it spin.
constexpr auto least_sleep = std::chrono::microseconds(20);
// Every export reaches the shared fixture, fault table, settings and handle table through this one
// accessor.
Hardware& hardware() { return Hardware::get(); }

template <class Operation>
FT_STATUS guarded(Operation&& operation) {
    return refusal_guard(FT_OTHER_ERROR, std::forward<Operation>(operation));
}

void count_call(const char* export_name, const Interface* interface) {
    // An interface lets a fault aimed at either its own serial or its module's serial match; with
    // none, only faults that name no device can match.
    const auto injected = interface
                              ? hardware().faults.on_call(export_name, {interface->serial, interface->module->serial})
                              : hardware().faults.on_call(export_name, {});
    // The call is counted before the export checks its arguments, so a call later refused for a
    // null pointer still counts and can still draw an injected failure.
    if (injected) refuse(*injected, "%s: injected failure", export_name);
}

// Waits as a delay set on this call asks, holding no lock of the hardware.
void wait_if_delayed(const char* export_name, std::initializer_list<std::string_view> device_names) {
    // A zero wait means no delay rule matched; callers run this before taking the hardware mutex,
    // so other threads keep working during the sleep.
    const auto wait = hardware().faults.delay_for(export_name, device_names);
    if (wait.count() > 0) std::this_thread::sleep_for(wait);
}

// The handle's record after counting the call; null, unknown or stale handles are refused.
std::shared_ptr<Handle> handle_for(const char* export_name, FT_HANDLE handle) {
    // A null handle skips the lookup; the call is counted before an unknown handle is refused, so
    // such calls show in the counts and match only device-less faults.
    std::shared_ptr<Handle> found = handle ? hardware().find_handle(handle) : nullptr;
    count_call(export_name, found ? found->interface : nullptr);
    if (!found) refuse(FT_INVALID_HANDLE, "%s: invalid handle %p", export_name, handle);
    return found;
}

// With the module's mutex held: a closed handle is invalid, an unplugged module fails.
void check_usable(const char* export_name, const Handle& handle) {
    // The closed flag is checked before the unplugged flag, so a closed handle on an unplugged
    // module gives FT_INVALID_HANDLE and not FT_IO_ERROR.
    if (handle.closed) refuse(FT_INVALID_HANDLE, "%s: the handle was closed", export_name);
    const Module& module = *handle.interface->module;
    if (module.unplugged) refuse(FT_IO_ERROR, "%s: module %s was unplugged", export_name, module.serial.c_str());
}

std::optional<Time> deadline_after(Time start, uint32_t milliseconds) {
    // Zero means no limit: the read and write loops then wait with no deadline.
    if (milliseconds == 0) return std::nullopt;
    // For example, 500 ms with a timeout scale of 2.0 gives a deadline 1000 ms after start.
    const double scaled = milliseconds * hardware().settings.timeout_scale();
    return start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(scaled));
}

void copy_text(void* destination, size_t size, const std::string& text) {
    char* out = static_cast<char*>(destination);
    // Copies at most size - 1 bytes and zero-fills the rest, so the field always ends in a zero
    // byte; "ABC" into a 16-byte field gives 3 bytes and 13 zeros. size must be at least 1.
    const size_t count = std::min(text.size(), size - 1);
    std::memcpy(out, text.data(), count);
    std::memset(out + count, 0, size - count);
}

// The VID goes in the high 16 bits and the PID in the low 16: VID 0x1234 with PID 0x5678 gives
// 0x12345678.
uint32_t id_of(const Module& module) { return static_cast<uint32_t>(module.vid) << 16 | module.pid; }

bool known_flow(uint16_t flow) {
    // Only these four values pass; any combination of them is refused.
    return flow == FT_FLOW_NONE || flow == FT_FLOW_RTS_CTS || flow == FT_FLOW_DTR_DSR || flow == FT_FLOW_XON_XOFF;
}

// Zero or a value with exactly one bit set passes: 0x04 passes, while 0x06 fails because 0x06 &
// 0x05 is 0x04.
bool known_bit_mode(uint8_t mode) { return mode == 0 || (mode & (mode - 1)) == 0; }

// The driver never reads or writes more in one call than the module's model
// says. FTDI's library would take more, so a longer transfer is carried out
// and counted as a violation.
void check_transfer(const char* export_name, const Interface& interface, uint32_t count) {
    // The limit can differ between interfaces of one module, so it is looked up by interface
    // number.
    const uint32_t largest = interface.module->model->largest_transfer(interface.number);
    if (count <= largest) return;
    char message[160];
    std::snprintf(message, sizeof message, "%s of %u bytes on %s: more than %u in one call", export_name, count,
                  interface.serial.c_str(), largest);
    // Whether the report stops the process is left to the abort_on_violation setting; the transfer
    // itself is not cut short here.
    hardware().violations.report(message, hardware().settings.abort_on_violation());
}

// stream selects which ring receives the bytes, written or delivered, and the event records only
// the byte count. Nothing is logged for an empty transfer or while logging is off.
void log_bytes(Interface& interface, ByteRing Interface::*stream, uint32_t kind, const uint8_t* bytes, size_t count) {
    if (count == 0 || !hardware().settings.logging()) return;
    (interface.*stream).push_overwriting(bytes, count);
    log_event(interface, kind, static_cast<uint32_t>(count));
}

// Runs operation on the handle's interface with the module's mutex held.
template <class Operation>
FT_STATUS on_handle(const char* export_name, FT_HANDLE handle, Operation&& operation) {
    // The handle is found and the call counted before the lock is taken; the usability check runs
    // only after locking, so a close or unplug that lands in between is still seen. The lock is
    // handed on so the operation can wait on the module's condition variable.
    return guarded([&] {
        const std::shared_ptr<Handle> found = handle_for(export_name, handle);
        Module& module = *found->interface->module;
        std::unique_lock lock(module.mutex);
        check_usable(export_name, *found);
        return operation(*found, *found->interface, module, lock);
    });
}

} // namespace

FT_STATUS set_vid_pid(uint32_t vid, uint32_t pid) {
    // Only the range is checked, after the call is counted; both ids must fit in 16 bits.
    return guarded([&] {
        count_call("FT_SetVIDPID", nullptr);
        if (vid > 0xFFFF || pid > 0xFFFF) refuse(FT_INVALID_PARAMETER, "FT_SetVIDPID: %X:%X is not a USB id", vid, pid);
        // Every virtual module is listed whatever its ids: nothing to add.
        return FT_OK;
    });
}

FT_STATUS create_device_info_list(uint32_t* count) {
    return guarded([&] {
        // The delay runs before the hardware mutex is taken; the fixture is ensured before
        // counting, and a fixture error is reported ahead of the null-count check.
        wait_if_delayed("FT_CreateDeviceInfoList", {});
        std::lock_guard lock(hardware().mutex);
        hardware().ensure_fixture();
        count_call("FT_CreateDeviceInfoList", nullptr);
        if (!hardware().fixture_error().empty())
            refuse(FT_OTHER_ERROR, "FT_CreateDeviceInfoList: %s", hardware().fixture_error().c_str());
        if (!count) refuse(FT_INVALID_PARAMETER, "FT_CreateDeviceInfoList: null count");
        // This takes the list that FT_GetDeviceInfoList, FT_GetDeviceInfoDetail and FT_Open then
        // index into.
        hardware().take_device_list();
        *count = static_cast<uint32_t>(hardware().device_list().size());
        return FT_OK;
    });
}

FT_STATUS get_device_info_list(FT_DEVICE_LIST_INFO_NODE* list, uint32_t* count) {
    // The count is in and out: with room for 2 nodes and 3 interfaces listed, 2 nodes are filled
    // and *count becomes 2. Flags and handles come from the taken list, so they show the state at
    // list time.
    return guarded([&] {
        wait_if_delayed("FT_GetDeviceInfoList", {});
        std::lock_guard lock(hardware().mutex);
        hardware().ensure_fixture();
        count_call("FT_GetDeviceInfoList", nullptr);
        if (!hardware().fixture_error().empty())
            refuse(FT_OTHER_ERROR, "FT_GetDeviceInfoList: %s", hardware().fixture_error().c_str());
        if (!list || !count) refuse(FT_INVALID_PARAMETER, "FT_GetDeviceInfoList: null list or count");
        hardware().listed_at(0); // takes a list if there is none
        const auto& listed = hardware().device_list();
        // The count is the capacity of the caller's list.
        const uint32_t written = std::min<uint32_t>(*count, static_cast<uint32_t>(listed.size()));
        for (uint32_t i = 0; i < written; ++i) {
            const Interface& interface = *listed[i].interface;
            FT_DEVICE_LIST_INFO_NODE& node = list[i];
            node.Flags = listed[i].flags;
            node.Type = interface.module->type;
            node.ID = id_of(*interface.module);
            node.LocId = interface.location;
            copy_text(node.SerialNumber, sizeof node.SerialNumber, interface.serial);
            copy_text(node.Description, sizeof node.Description, interface.description);
            node.ftHandle = listed[i].handle;
        }
        *count = written;
        return FT_OK;
    });
}

FT_STATUS get_device_info_detail(uint32_t index, uint32_t* flags, uint32_t* type, uint32_t* id, uint32_t* location,
                                 void* serial, void* description, FT_HANDLE* handle) {
    // No delay applies here. The index is looked up before counting so a fault can match its
    // device; null outputs are checked before the index, so a null output with a bad index gives
    // FT_INVALID_PARAMETER.
    return guarded([&] {
        std::lock_guard lock(hardware().mutex);
        hardware().ensure_fixture();
        const Hardware::ListedInterface* listed = hardware().listed_at(index);
        count_call("FT_GetDeviceInfoDetail", listed ? listed->interface : nullptr);
        if (!flags || !type || !id || !location || !serial || !description || !handle)
            refuse(FT_INVALID_PARAMETER, "FT_GetDeviceInfoDetail: null output");
        if (!listed) refuse(FT_DEVICE_NOT_FOUND, "FT_GetDeviceInfoDetail: no interface at index %u", index);
        Interface& interface = *listed->interface;
        // Unlike the list, the open flag is what holds now.
        *flags = Hardware::open_flags(interface);
        *type = interface.module->type;
        *id = id_of(*interface.module);
        *location = interface.location;
        // The caller's serial buffer is taken as 16 bytes and the description buffer as 64.
        copy_text(serial, 16, interface.serial);
        copy_text(description, 64, interface.description);
        // interface.handle is guarded by the module mutex, taken here while the hardware mutex is
        // still held; the handle reported is the handle's id as an FT_HANDLE.
        std::lock_guard module_lock(interface.module->mutex);
        *handle = interface.handle ? reinterpret_cast<FT_HANDLE>(interface.handle->id) : nullptr;
        return FT_OK;
    });
}

FT_STATUS open(int index, FT_HANDLE* handle) {
    // A negative index or one past the list gives FT_DEVICE_NOT_FOUND. Checks run in a fixed
    // order: null output, missing interface, unplugged module, open in this process, and then the
    // lock file held elsewhere.
    return guarded([&] {
        std::unique_lock lock(hardware().mutex);
        hardware().ensure_fixture();
        auto listed_interface = [&]() -> Interface* {
            const Hardware::ListedInterface* listed =
                index >= 0 ? hardware().listed_at(static_cast<uint32_t>(index)) : nullptr;
            return listed ? listed->interface : nullptr;
        };
        Interface* interface = listed_interface();
        count_call("FT_Open", interface);
        if (interface) {
            // A delayed open acts on whatever the index names after the wait.
            const std::string serial = interface->serial, module_serial = interface->module->serial;
            // The hardware mutex is released during the delay and the index is looked up again
            // afterward, because the list may have changed in the meantime.
            lock.unlock();
            wait_if_delayed("FT_Open", {serial, module_serial});
            lock.lock();
            interface = listed_interface();
        }
        if (!handle) refuse(FT_INVALID_PARAMETER, "FT_Open: null handle output");
        if (!interface) refuse(FT_DEVICE_NOT_FOUND, "FT_Open: no interface at index %d", index);
        lock.unlock(); // the lock file may take a few milliseconds
        Module& module = *interface->module;
        std::lock_guard module_lock(module.mutex);
        if (module.unplugged) refuse(FT_DEVICE_NOT_FOUND, "FT_Open: module %s is gone", module.serial.c_str());
        if (interface->handle)
            refuse(FT_DEVICE_NOT_OPENED, "FT_Open: interface %s is already open in this process", interface->serial.c_str());
        if (!interface->lock.acquire(interface_lock_name(interface->serial), FT_OTHER_ERROR))
            refuse(FT_DEVICE_NOT_OPENED, "FT_Open: interface %s is open in another process", interface->serial.c_str());
        // The queue size comes from the model for this interface number.
        auto opened = std::make_shared<Handle>(hardware().next_handle_id(), interface,
                                               module.model->queue_capacity(interface->number));
        // Bytes kept from before this open are the first the new handle reads.
        opened->queue.push(interface->stale_input.data(), interface->stale_input.size());
        interface->stale_input.clear();
        interface->handle = opened;
        // The model hears of the open only after the handle is attached, so bytes it delivers from
        // now on reach the new queue.
        module.model->opened(interface->number, Clock::now());
        log_event(*interface, ZK_SIM_EVENT_OPEN);
        *handle = hardware().add_handle(opened);
        return FT_OK;
    });
}

FT_STATUS close(FT_HANDLE handle) {
    // Closing a handle a second time, while it is still in the table, is refused with
    // FT_INVALID_HANDLE.
    return guarded([&] {
        const std::shared_ptr<Handle> found = handle_for("FT_Close", handle);
        Interface& interface = *found->interface;
        Module& module = *interface.module;
        {
            std::lock_guard lock(module.mutex);
            if (found->closed) refuse(FT_INVALID_HANDLE, "FT_Close: the handle was closed");
            found->closed = true;
            found->queue.clear();
            // The interface and its lock file are released only if the interface still points at
            // this handle.
            if (interface.handle == found) {
                interface.handle.reset();
                interface.lock.release();
                module.model->closed(interface.number, Clock::now());
            }
            log_event(interface, ZK_SIM_EVENT_CLOSE);
            // Readers and writers blocked on this handle wake, fail check_usable and return
            // FT_INVALID_HANDLE.
            module.changed.notify_all();
        }
        // The handle leaves the table only after the module mutex is released.
        hardware().drop_handle(handle);
        return FT_OK;
    });
}

FT_STATUS read(FT_HANDLE handle, void* buffer, uint32_t count, uint32_t* returned) {
    // *returned is zeroed before the lock is taken. A time-out returns FT_OK with the bytes read
    // so far; with no read time-out the call waits until count bytes have arrived. A zero count
    // with a null buffer returns at once.
    return guarded([&] {
        const std::shared_ptr<Handle> found = handle_for("FT_Read", handle);
        if (!returned || (!buffer && count > 0)) refuse(FT_INVALID_PARAMETER, "FT_Read: null buffer or count output");
        *returned = 0;
        Interface& interface = *found->interface;
        check_transfer("FT_Read", interface, count);
        Module& module = *interface.module;
        uint8_t* out = static_cast<uint8_t*>(buffer);
        std::unique_lock lock(module.mutex);
        const auto deadline = deadline_after(Clock::now(), found->read_timeout_ms);
        size_t got = 0;
        for (;;) {
            check_usable("FT_Read", *found);
            const Time now = Clock::now();
            // The blocked reader drives the model's lazy generation.
            module.model->advance(now, module);
            const size_t taken = found->queue.pop(out + got, count - got);
            if (taken > 0) {
                got += taken;
                module.changed.notify_all(); // room for a stalled writer or stream
            }
            // The deadline is checked against the time taken at the top of the pass, so one more
            // pop happens after waking at the deadline.
            if (got >= count || (deadline && now >= *deadline)) break;
            std::optional<Time> wake = deadline;
            // The wake time is the deadline or the model's next due time, whichever is sooner, but
            // never less than least_sleep ahead: with 100 ms left and output due in 5 µs, the
            // reader sleeps 20 µs.
            if (const auto due = module.model->output_due(interface.number, count - got); due && (!wake || *due < *wake))
                wake = std::max(*due, now + least_sleep);
            // The number of waiting reads is visible to other code for as long as this reader
            // sleeps.
            ++found->waiting_reads;
            if (wake) module.changed.wait_until(lock, *wake);
            else module.changed.wait(lock);
            --found->waiting_reads;
        }
        log_bytes(interface, &Interface::delivered, ZK_SIM_EVENT_DELIVERED, out, got);
        *returned = static_cast<uint32_t>(got);
        return FT_OK;
    });
}

FT_STATUS write(FT_HANDLE handle, const void* buffer, uint32_t count, uint32_t* written) {
    // *written is zeroed first. A time-out returns FT_OK with the count accepted so far; a zero
    // write time-out keeps trying until the model has taken everything.
    return guarded([&] {
        const std::shared_ptr<Handle> found = handle_for("FT_Write", handle);
        if (!written || (!buffer && count > 0)) refuse(FT_INVALID_PARAMETER, "FT_Write: null buffer or count output");
        *written = 0;
        Interface& interface = *found->interface;
        check_transfer("FT_Write", interface, count);
        Module& module = *interface.module;
        const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
        std::unique_lock lock(module.mutex);
        const auto deadline = deadline_after(Clock::now(), found->write_timeout_ms);
        size_t accepted = 0;
        for (;;) {
            check_usable("FT_Write", *found);
            const Time now = Clock::now();
            module.model->advance(now, module);
            // The model may take fewer bytes than offered; only the taken bytes are logged and
            // counted.
            const size_t taken = module.model->write(interface.number, bytes + accepted, count - accepted, now, module);
            log_bytes(interface, &Interface::written, ZK_SIM_EVENT_HOST_WRITE, bytes + accepted, taken);
            accepted += taken;
            if (accepted >= count || (deadline && now >= *deadline)) break;
            // A stalled model: wait for room, a change or the time-out.
            Time wake = now + stalled_write_poll;
            if (deadline && *deadline < wake) wake = *deadline;
            module.changed.wait_until(lock, wake);
        }
        *written = static_cast<uint32_t>(accepted);
        return FT_OK;
    });
}

FT_STATUS get_queue_status(FT_HANDLE handle, uint32_t* queued) {
    // The model is advanced first so that bytes due by now are counted.
    return on_handle("FT_GetQueueStatus", handle, [&](Handle& found, Interface&, Module& module, auto&) {
        if (!queued) refuse(FT_INVALID_PARAMETER, "FT_GetQueueStatus: null output");
        module.model->advance(Clock::now(), module);
        *queued = static_cast<uint32_t>(found.queue.size());
        return FT_STATUS(FT_OK);
    });
}

FT_STATUS get_library_version(uint32_t* version) {
    // The version comes from settings, read under the hardware mutex after the fixture is ensured.
    return guarded([&] {
        std::lock_guard lock(hardware().mutex);
        hardware().ensure_fixture();
        count_call("FT_GetLibraryVersion", nullptr);
        if (!version) refuse(FT_INVALID_PARAMETER, "FT_GetLibraryVersion: null output");
        *version = hardware().settings.d2xx_version();
        return FT_OK;
    });
}

FT_STATUS set_timeouts(FT_HANDLE handle, uint32_t read_ms, uint32_t write_ms) {
    // Time-outs belong to the handle, not the interface, and each read or write computes its
    // deadline from them when it starts; zero means no limit.
    return on_handle("FT_SetTimeouts", handle, [&](Handle& found, Interface&, Module&, auto&) {
        found.read_timeout_ms = read_ms;
        found.write_timeout_ms = write_ms;
        return FT_STATUS(FT_OK);
    });
}

FT_STATUS set_baud_rate(FT_HANDLE handle, uint32_t baud) {
    // The rate is stored on the interface, so it outlives close and reopen; the model is not told.
    return on_handle("FT_SetBaudRate", handle, [&](Handle&, Interface& interface, Module&, auto&) {
        // What an FT232R or FT2232H can divide down to.
        if (baud < 183 || baud > 3000000) refuse(FT_INVALID_BAUD_RATE, "FT_SetBaudRate: %u baud", baud);
        interface.baud = baud;
        return FT_STATUS(FT_OK);
    });
}

FT_STATUS purge(FT_HANDLE handle, uint32_t mask) {
    return on_handle("FT_Purge", handle, [&](Handle& found, Interface&, Module& module, auto&) {
        // Any bit other than the RX and TX purge bits is refused.
        if ((mask & ~uint32_t(FT_PURGE_RX | FT_PURGE_TX)) != 0) refuse(FT_INVALID_PARAMETER, "FT_Purge: mask %u", mask);
        if (mask & FT_PURGE_RX) {
            // Bytes due by now are generated first and then discarded with the rest, and writers
            // waiting for room are woken.
            module.model->advance(Clock::now(), module);
            found.queue.clear();
            module.changed.notify_all();
        }
        // Written bytes reach the model at once: nothing waits to be sent.
        return FT_STATUS(FT_OK);
    });
}

FT_STATUS reset_device(FT_HANDLE handle) {
    // Bit mask and mode return to zero and the model hears of both the reset and the mode change;
    // flow control, XON/XOFF and the baud rate are kept.
    return on_handle("FT_ResetDevice", handle, [&](Handle& found, Interface& interface, Module& module, auto&) {
        const Time now = Clock::now();
        module.model->advance(now, module);
        found.queue.clear();
        interface.bit_mask = interface.bit_mode = 0;
        module.model->reset(interface.number, now);
        module.model->bit_mode_changed(interface.number, 0, 0);
        log_event(interface, ZK_SIM_EVENT_RESET);
        module.changed.notify_all();
        return FT_STATUS(FT_OK);
    });
}

FT_STATUS get_status(FT_HANDLE handle, uint32_t* rx, uint32_t* tx, uint32_t* events) {
    // The TX count is always zero because FT_Write hands bytes straight to the model; events are
    // always reported as zero.
    return on_handle("FT_GetStatus", handle, [&](Handle& found, Interface&, Module& module, auto&) {
        if (!rx || !tx || !events) refuse(FT_INVALID_PARAMETER, "FT_GetStatus: null output");
        module.model->advance(Clock::now(), module);
        *rx = static_cast<uint32_t>(found.queue.size());
        *tx = 0;
        *events = 0;
        return FT_STATUS(FT_OK);
    });
}

FT_STATUS set_flow_control(FT_HANDLE handle, uint16_t flow, uint8_t xon, uint8_t xoff) {
    // The flow value is checked; XON and XOFF are taken as given and stored alongside it for the
    // model.
    return on_handle("FT_SetFlowControl", handle, [&](Handle&, Interface& interface, Module& module, auto&) {
        if (!known_flow(flow)) refuse(FT_INVALID_PARAMETER, "FT_SetFlowControl: flow 0x%04X", flow);
        interface.flow = flow;
        interface.xon = xon;
        interface.xoff = xoff;
        module.model->flow_control_changed(interface.number, flow, xon, xoff);
        log_event(interface, ZK_SIM_EVENT_FLOW, flow, xon, xoff);
        return FT_STATUS(FT_OK);
    });
}

FT_STATUS set_bit_mode(FT_HANDLE handle, uint8_t mask, uint8_t mode) {
    // The mask is taken as it is; only the mode must be zero or a single bit.
    return on_handle("FT_SetBitMode", handle, [&](Handle&, Interface& interface, Module& module, auto&) {
        if (!known_bit_mode(mode)) refuse(FT_INVALID_PARAMETER, "FT_SetBitMode: mode 0x%02X", mode);
        interface.bit_mask = mask;
        interface.bit_mode = mode;
        module.model->bit_mode_changed(interface.number, mask, mode);
        log_event(interface, ZK_SIM_EVENT_BIT_MODE, mask, mode);
        return FT_STATUS(FT_OK);
    });
}

} // namespace sim::d2xx
