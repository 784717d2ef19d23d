#pragma once
// A module model of the tests, on maker ids that no family uses: single
// (0xB3C0:0x91F0) or with the interfaces 930 and 931 (0xB3C0:0x91F1).
#include <vector>

#include "devices/usb/usb_device.h"
#include "devices/usb/usb_model_table.h"

class TestUsbModule : public UsbDevice {
public:
    TestUsbModule(const char* type_name, std::vector<int> keys) : type_name_(type_name), keys_(std::move(keys)) {}

    std::unique_ptr<GenericDevice> clone() const override { return std::make_unique<TestUsbModule>(*this); }
    const char* type_name() const override { return type_name_; }
    // Every key of the model's row, else Error 55.
    void identify() override;
    // Opens each interface of the row (the main one for a single module).
    void open() override;
    void close() override;
    bool is_available() override;

private:
    std::vector<int> own_keys() const;

    const char* type_name_;
    std::vector<int> keys_;
};

constexpr int test_single_product = 0x91F0;
constexpr int test_pair_product = 0x91F1;

std::unique_ptr<GenericDevice> create_test_single();
std::unique_ptr<GenericDevice> create_test_pair();

// The two rows above, ended.
extern const UsbModelRow test_models[];
