/*
 * Defines one factory per WENO-82 model. Each factory returns a default-constructed device of its
 * alias type, and the model table reaches these through the header's prototypes.
 */
#include "devices/usb/usb_weno82_models.h"

std::unique_ptr<GenericDevice> create_weno8257() { return std::make_unique<UsbWeno8257>(); }
std::unique_ptr<GenericDevice> create_weno8257a() { return std::make_unique<UsbWeno8257a>(); }
std::unique_ptr<GenericDevice> create_weno8257e() { return std::make_unique<UsbWeno8257e>(); }
std::unique_ptr<GenericDevice> create_weno8257ca() { return std::make_unique<UsbWeno8257ca>(); }
std::unique_ptr<GenericDevice> create_weno8257ce() { return std::make_unique<UsbWeno8257ce>(); }
std::unique_ptr<GenericDevice> create_weno8257da() { return std::make_unique<UsbWeno8257da>(); }
std::unique_ptr<GenericDevice> create_weno8257de() { return std::make_unique<UsbWeno8257de>(); }
// The two 8283 models build on UsbWeno8283cx; the seven above build on UsbWeno8257x.
std::unique_ptr<GenericDevice> create_weno8283ca() { return std::make_unique<UsbWeno8283ca>(); }
std::unique_ptr<GenericDevice> create_weno8283ce() { return std::make_unique<UsbWeno8283ce>(); }
