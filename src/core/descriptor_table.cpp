/*
 * Turns constant descriptor rows into Parameter records, and copies a table into a map up to its
 * negative-id row.
 */
#include "core/descriptor_table.h"

Parameter to_parameter(const DescriptorRow& row) {
    return Parameter{row.param, row.num, row.alnum ? row.alnum : "", row.type};
}

void register_rows(ParameterMap& map, const DescriptorRow* table) {
    for (const DescriptorRow* row = table; row->param >= 0; ++row) map[row->param] = to_parameter(*row);
}
