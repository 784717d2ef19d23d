#pragma once
// Static tables through which device classes declare their information items
// (capabilities and their labels) and their settable parameters.
#include "core/parameter.h"

// One row; a literal type, so tables are constant-initialised and never
// depend on the order of start-up initialisers.
struct DescriptorRow {
    int param; // a negative id ends the table
    double num;
    const char* alnum; // English; labels are translated when handed out
    int type;
};

constexpr DescriptorRow descriptor_end{-1, 0.0, "", 0};

Parameter to_parameter(const DescriptorRow& row);

// Copies every row up to the first negative id into map, inserting or
// replacing, so the row registered last wins.
void register_rows(ParameterMap& map, const DescriptorRow* table);

// The labels every device type has, and parameter 280 (ignore nonexistent ports).
extern const DescriptorRow generic_device_info[];
extern const DescriptorRow generic_device_parameters[];

constexpr int parameter_ignore_nonexistent_ports = 280;
