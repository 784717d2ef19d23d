#include "model_catalog.h"

#include "models/loopback.h"
#include "models/mrv.h"
#include "models/register_file.h"

namespace sim {

namespace {

constexpr CardModelEntry card_models[] = {
    {"register-file", create_register_file},
    {"mrv", create_mrv},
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
constexpr CardIdRow card_ids[] = {
    {0x141, "mrv"}, {0x142, "mrv"}, {0x143, "mrv"}, {0x144, "mrv"}, {0x145, "mrv"}, {0x146, "mrv"},
    {0x147, "mrv"}, {0x148, "mrv"}, {0x149, "mrv"}, {0x150, "mrv"}, {0x151, "mrv"}, {0x152, "mrv"},
    {0, nullptr},
};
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
