/*
 * Turns a model name, a PCI device id or a USB VID:PID into the factory of a card or module model.
 * Both lookups by id scan a fixed table of ids and then look up the model's name in the name
 * tables. An id found in no row gets the first model of its kind: "register-file" for cards,
 * "loopback" for modules. All the tables are constant and built at compile time, so lookups need
 * no locking and return pointers that stay valid for the whole process.
 */
#include "model_catalog.h"

#include "models/loopback.h"
#include "models/mrh.h"
#include "models/mrk4262.h"
#include "models/mrk4959.h"
#include "models/mrv.h"
#include "models/mrv4267c.h"
#include "models/register_file.h"
#include "models/weno82.h"
#include "models/weno9.h"

namespace sim {

namespace {

// The first entry is the fallback that card_model_for_device returns, so "register-file" must stay
// at the front.
constexpr CardModelEntry card_models[] = {
    {"register-file", create_register_file},
    {"mrv", create_mrv},
    {"mrh", create_mrh},
    {"mrk-4959", create_mrk4959},
    {"mrk-4262", create_mrk4262},
    {"mrv4267c", create_mrv4267c},
};

// As with cards, the first entry ("loopback") is the fallback of module_model_for_ids.
constexpr ModuleModelEntry module_models[] = {
    {"loopback", create_loopback},
    {"weno-8257", create_weno8257},
    {"weno-8257a", create_weno8257a},
    {"weno-8257e", create_weno8257e},
    {"weno-8257ca", create_weno8257ca},
    {"weno-8257ce", create_weno8257ce},
    {"weno-8257da", create_weno8257da},
    {"weno-8257de", create_weno8257de},
    {"weno-8283ca", create_weno8283ca},
    {"weno-8283ce", create_weno8283ce},
    {"weno-9322", create_weno9322},
};

// Family models claim the ids of the cards and modules they stand for.
struct CardIdRow {
    // The PCI device id the model claims.
    uint32_t device_id;
    // Must be a name in card_models, because card_model_for_device dereferences the result of
    // find_card_model without checking it.
    const char* model;
};
// One USB VID:PID pair and the name of the module model that stands for it.
struct ModuleIdRow {
    uint32_t vid;
    uint32_t pid;
    // Must be a name in module_models, because module_model_for_ids dereferences the result of
    // find_module_model without checking it.
    const char* model;
};
// The row with a null model ends the table; rows with a null model are never matched. For example,
// device id 0x302 yields "mrh", and 0x999 yields "register-file".
constexpr CardIdRow card_ids[] = {
    {0x141, "mrv"}, {0x142, "mrv"}, {0x143, "mrv"}, {0x144, "mrv"}, {0x145, "mrv"}, {0x146, "mrv"},
    {0x147, "mrv"}, {0x148, "mrv"}, {0x149, "mrv"}, {0x150, "mrv"}, {0x151, "mrv"}, {0x152, "mrv"},
    {0x101, "mrh"}, {0x102, "mrh"}, {0x302, "mrh"}, {0x304, "mrh"},
    {0x210, "mrk-4959"}, {0x212, "mrk-4959"}, {0x214, "mrk-4262"}, {0x216, "mrk-4262"},
    {0x240, "mrv4267c"}, {0x242, "mrv4267c"}, {0x244, "mrv4267c"},
    {0, nullptr},
};
// The pairs are compared exactly. A pair listed twice would resolve to its first row.
constexpr ModuleIdRow module_ids[] = {
    {0x0403, 0xC250, "weno-8257"},   {0xB3C0, 0x9140, "weno-8257a"},  {0xB3C0, 0x9141, "weno-8257e"},
    {0xB3C0, 0x9142, "weno-8257ca"}, {0xB3C0, 0x9143, "weno-8257ce"}, {0xB3C0, 0x9146, "weno-8257da"},
    {0xB3C0, 0x9147, "weno-8257de"}, {0xB3C0, 0x9144, "weno-8283ca"}, {0xB3C0, 0x9145, "weno-8283ce"},
    {0xB3C0, 0x919F, "weno-9322"},
};

} // namespace

// A linear scan with an exact, case-sensitive comparison. A name that is empty or unknown gives
// null.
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
    // The first matching row wins, so the order of the rows decides between duplicate ids.
    for (const CardIdRow& row : card_ids)
        if (row.model && row.device_id == device_id) return *find_card_model(row.model);
    // An unknown id falls back silently; it is never refused.
    return card_models[0];
}

// Both the VID and the PID must match. For example, 0x0403:0xC250 yields "weno-8257", while 0x0403
// with any other PID falls back to loopback.
const ModuleModelEntry& module_model_for_ids(uint32_t vid, uint32_t pid) {
    for (const ModuleIdRow& row : module_ids)
        if (row.model && row.vid == vid && row.pid == pid) return *find_module_model(row.model);
    // The fallback for a pair in no row.
    return module_models[0];
}

} // namespace sim
