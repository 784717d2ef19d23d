/*
 * Walks the D2XX list in index order and files each interface into a module group keyed by ID and
 * serial. For models with interface keys, the key is stripped from the serial first.
 */
#include "devices/usb/usb_grouping.h"

#include <algorithm>

#include "devices/usb/d2xx_constants.h"

UsbInterfaceGroups group_interfaces(const std::vector<FT_DEVICE_LIST_INFO_NODE>& nodes, const UsbModelRow* models) {
    UsbInterfaceGroups groups;
    for (size_t j = 0; j < nodes.size(); ++j) {
        const FT_DEVICE_LIST_INFO_NODE& node = nodes[j];
        const UsbInterface interface{static_cast<int>(j), usb_vendor_of(node.ID), usb_product_of(node.ID),
                                     bounded_d2xx_text(node.SerialNumber, sizeof node.SerialNumber)};
        const UsbModelRow* row = find_usb_model(models, interface.vid, interface.pid);
        const bool keyed = row && !row->interface_keys.empty();
        // For a keyed model, serials "930X" and "931X" share the module part "X". The min keeps
        // substr in range for serials shorter than the key.
        std::string module_part =
            keyed ? interface.serial.substr(std::min(interface.serial.size(), interface_key_digits)) : interface.serial;
        UsbInterfaceGroup& group = groups[{node.ID, std::move(module_part)}];
        group.interfaces[interface_key(interface.serial)] = interface;
        group.type = node.Type;
    }
    return groups;
}
