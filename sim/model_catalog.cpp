#include "model_catalog.h"

#include "models/loopback.h"
#include "models/register_file.h"

namespace sim {

namespace {

constexpr CardModelEntry card_models[] = {
    {"register-file", create_register_file},
};

constexpr ModuleModelEntry module_models[] = {
    {"loopback", create_loopback},
};

// Family models claim the ids of the cards and modules they stand for.
struct CardIdRow {
    uint32_t device_id;
    const char* model;
};
struct ModuleIdRow {
    uint32_t vid;
    uint32_t pid;
    const char* model;
};
constexpr CardIdRow card_ids[] = {{0, nullptr}};
constexpr ModuleIdRow module_ids[] = {{0, 0, nullptr}};

} // namespace

const CardModelEntry* find_card_model(std::string_view name) {
    for (const CardModelEntry& entry : card_models)
        if (name == entry.name) return &entry;
    return nullptr;
}

const ModuleModelEntry* find_module_model(std::string_view name) {
    for (const ModuleModelEntry& entry : module_models)
        if (name == entry.name) return &entry;
    return nullptr;
}

const CardModelEntry& card_model_for_device(uint32_t device_id) {
    for (const CardIdRow& row : card_ids)
        if (row.model && row.device_id == device_id) return *find_card_model(row.model);
    return card_models[0];
}

const ModuleModelEntry& module_model_for_ids(uint32_t vid, uint32_t pid) {
    for (const ModuleIdRow& row : module_ids)
        if (row.model && row.vid == vid && row.pid == pid) return *find_module_model(row.model);
    return module_models[0];
}

} // namespace sim
