#pragma once
// The per-user configuration written through the configuration model, as the
// administration program stores it, for tests and benchmarks alike.
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/parameter.h"

// One device with one alias.
struct UserDevice {
    std::string type;
    std::string unique_identifier;   // "usb1_B3C09140W1"
    std::string readable_identifier; // "sn:W1"
    std::string serial;              // empty: none
    std::string alias;
    ParameterMap parameters; // the alias's values
};

// Replaces the per-user configuration with these devices.
void save_user_configuration(const std::vector<UserDevice>& devices);

// The parameters a new device of type_name starts with, from the PCI card and
// USB model tables; nothing for an unknown type.
std::optional<ParameterMap> type_parameters(const std::string& type_name);

// Number parameters: {id, value} pairs.
ParameterMap number_parameters(std::initializer_list<std::pair<int, double>> values);
