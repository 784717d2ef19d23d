// Enumeration, grouping into modules and identification.
#include "devices/usb/ftdi_d2xx_provider.h"

#include <algorithm>

#include "core/device_lists_lock.h"
#include "core/ftdi_d2xx_provider_error.h"
#include "devices/usb/usb_device.h"
#include "devices/usb/usb_unknown.h"

// The model table must end with a row whose factory is null: the loop copies each factory into
// factories until it meets that row.
FtdiD2xxProvider::FtdiD2xxProvider(Ftd2xx& d2xx, const UsbModelRow* models, PurgeClock& clock)
    : d2xx_(d2xx), models_(models), clock_(clock) {
    for (const UsbModelRow* row = models_; row->factory; ++row) factories.push_back(row->factory);
}

// FT_Close's statuses are ignored, and when FT_Close is not loaded no handle is closed, but the
// table is cleared either way.
FtdiD2xxProvider::~FtdiD2xxProvider() {
    // Handles their owners left open; nothing can be reported from here.
    if (d2xx_.FT_Close)
        for (const auto& [identity, handle] : handles_) d2xx_.FT_Close(handle);
    handles_.clear();
}

std::deque<std::string> FtdiD2xxProvider::missing_drivers() {
    std::deque<std::string> names;
    add_if_missing(names, d2xx_);
    return names;
}

void FtdiD2xxProvider::enumerate() {
    // Cleared first, so a failing check below leaves the list empty rather than stale.
    nodes.clear();
    uint32_t count = 0;
    check(d2xx_.FT_CreateDeviceInfoList(&count), "FT_CreateDeviceInfoList");
    // With no interfaces listed, FT_GetDeviceInfoList is not called.
    if (count == 0) return;
    std::vector<FT_DEVICE_LIST_INFO_NODE> list(count);
    // An in-out count: it holds the room given and comes back with the number filled.
    uint32_t filled = count;
    check(d2xx_.FT_GetDeviceInfoList(list.data(), &filled), "FT_GetDeviceInfoList");
    // Never more entries than were allocated, whatever count comes back.
    list.resize(std::min(filled, count));
    nodes = std::move(list);
}

// Walks from the end, so with equal interfaces at indices 0 and 2 it returns 2; -1 when none has
// both the id and the serial number.
int FtdiD2xxProvider::resolve(const UsbInterfaceIdentity& identity) const {
    // The last match, as grouping keeps the later of two equal interfaces.
    for (size_t i = nodes.size(); i-- > 0;) {
        const FT_DEVICE_LIST_INFO_NODE& node = nodes[i];
        if (node.ID == identity.id && bounded_d2xx_text(node.SerialNumber, sizeof node.SerialNumber) == identity.serial)
            return static_cast<int>(i);
    }
    return -1;
}

void FtdiD2xxProvider::scan() {
    // Not loaded: the pointers are null, and nothing is found.
    if (!d2xx_.FT_CreateDeviceInfoList || !d2xx_.FT_GetDeviceInfoList) return;
    std::vector<FT_DEVICE_LIST_INFO_NODE> listed;
    {
        DeviceListsLock device_lists;
        std::lock_guard lock(list_mutex_);
        enumerate();
        listed = nodes;
    }
    create_devices(group_interfaces(listed, models_));
}

// The base closes the found devices; the list is then emptied and its memory released under
// list_mutex_.
void FtdiD2xxProvider::close_all() {
    DevicesProvider::close_all();
    std::lock_guard lock(list_mutex_);
    nodes.clear();
    nodes.shrink_to_fit();
}

std::vector<FT_DEVICE_LIST_INFO_NODE> FtdiD2xxProvider::device_information() const {
    std::lock_guard lock(list_mutex_);
    return nodes;
}

// key.first carries the vendor and product ids of a group. A group of unknown D2XX type gets no
// model row.
void FtdiD2xxProvider::create_devices(const UsbInterfaceGroups& groups) {
    for (const auto& [key, group] : groups) {
        const int vid = usb_vendor_of(key.first);
        const int pid = usb_product_of(key.first);
        std::string problem_text;
        const UsbModelRow* row = group.type == FT_DEVICE_UNKNOWN ? nullptr : find_usb_model(models_, vid, pid);
        if (row) {
            std::unique_ptr<GenericDevice> device = row->factory();
            auto* module = dynamic_cast<UsbDevice*>(device.get());
            // Thrown outside the try below, so it ends the whole scan's device creation.
            if (!module) throw Error(8); // a table row whose factory makes no USB module
            module->interfaces = group.interfaces;
            module->provider = this;
            try {
                module->identify();
                found_devices.push_back(std::move(device));
                continue;
            } catch (const Error& e) {
                // A failed identification keeps its message and falls through to the placeholder.
                problem_text = e.what();
            }
        }
        // Groups with no model, or whose identification failed, are kept as placeholders only when
        // the ids are the maker's; all others are dropped.
        if (is_maker_usb_id(vid, pid)) add_unknown(group, problem_text);
    }
}

// The placeholder's identify runs outside any try, so an Error from it leaves create_devices.
void FtdiD2xxProvider::add_unknown(const UsbInterfaceGroup& group, const std::string& problem_text) {
    auto unknown = std::make_unique<UsbUnknown>();
    unknown->problem_text = problem_text;
    unknown->interfaces = group.interfaces;
    unknown->identify();
    found_devices.push_back(std::move(unknown));
}
