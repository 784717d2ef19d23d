/*
 * Builds the two test module models and the table that lists them, and decides which interfaces a
 * module owns: its listed keys, or else the first interface found. identify demands every listed
 * key. open claims the owned interfaces and undoes a partial claim before rethrowing. is_available
 * needs each owned interface free.
 */
#include "test_usb_module.h"

namespace {

constexpr int test_pair_keys[] = {930, 931};

} // namespace

constexpr UsbModelRow test_models[] = {
    {maker_usb_vendor_id, test_single_product, create_test_single, {}},
    {maker_usb_vendor_id, test_pair_product, create_test_pair, test_pair_keys},
    {0, 0, nullptr, {}},
};

std::unique_ptr<GenericDevice> create_test_single() { return std::make_unique<TestUsbModule>("TEST-SINGLE", std::vector<int>{}); }

std::unique_ptr<GenericDevice> create_test_pair() {
    return std::make_unique<TestUsbModule>("TEST-PAIR", std::vector<int>(std::begin(test_pair_keys), std::end(test_pair_keys)));
}

void TestUsbModule::identify() {
    for (const int key : keys_)
        if (!interfaces.count(key)) throw Error(55);
    UsbDevice::identify();
}

std::vector<int> TestUsbModule::own_keys() const {
    if (!keys_.empty()) return keys_;
    if (interfaces.empty()) return {};
    return {interfaces.begin()->first};
}

void TestUsbModule::open() {
    try {
        for (const int key : own_keys()) open_interface(key);
    } catch (...) {
        // Errors while closing are swallowed, so the exception from open_interface is the one
        // rethrown.
        try {
            close_opened_interfaces();
        } catch (...) {
        }
        throw;
    }
    GenericDevice::open();
}

void TestUsbModule::close() {
    GenericDevice::close();
    close_opened_interfaces();
}

bool TestUsbModule::is_available() {
    // An opened module is never available; an unopened one with no owned interfaces always is.
    if (opened) return false;
    for (const int key : own_keys())
        if (interface_state(key) != InterfaceState::free) return false;
    return true;
}
