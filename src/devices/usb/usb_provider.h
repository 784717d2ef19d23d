#pragma once
// The provider side of the USB bus: a DevicesProvider that keeps the device
// information list of its last enumeration.
#include <vector>

#include "core/devices_provider.h"
#include "zorek_outside/ftd2xx.h"

class UsbProvider : public DevicesProvider {
protected:
    // One entry per D2XX interface as FT_GetDeviceInfoList filled it; the
    // position is the D2XX index. The handles in it are D2XX's, never used.
    std::vector<FT_DEVICE_LIST_INFO_NODE> nodes;
};
