#pragma once
// The models the virtual hardware knows, by name and by the ids they stand for.
#include <cstdint>
#include <string_view>

#include "card_model.h"
#include "module_model.h"

namespace sim {

struct CardModelEntry {
    const char* name;
    CardModelFactory create;
};

struct ModuleModelEntry {
    const char* name;
    ModuleModelFactory create;
};

// Null when unknown.
const CardModelEntry* find_card_model(std::string_view name);
const ModuleModelEntry* find_module_model(std::string_view name);
// The model registered for a device id, else "register-file".
const CardModelEntry& card_model_for_device(uint32_t device_id);
// The model registered for a VID:PID, else "loopback".
const ModuleModelEntry& module_model_for_ids(uint32_t vid, uint32_t pid);

} // namespace sim
