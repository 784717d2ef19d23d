/*
 * Looks up a model row by its factory across all families in table order. A null factory, or a
 * factory that no row has, gives null.
 */
#include "devices/families.h"

const ModelRow* find_model_row(DeviceFactory factory) {
    if (!factory) return nullptr;
    for (const FamilyDescriptor* family : device_families)
        for (const ModelRow& row : family->models)
            if (row.factory == factory) return &row;
    return nullptr;
}

const char* model_type_name(DeviceFactory factory) {
    const ModelRow* row = find_model_row(factory);
    return row ? row->type_name : nullptr;
}

const char* model_panel_key(DeviceFactory factory) {
    const ModelRow* row = find_model_row(factory);
    return row ? row->panel : nullptr;
}
