/*
 * Gives the model base classes their default key handling, which refuses every key. It also
 * derives the serials and descriptions of the interfaces of modules with several interfaces from
 * the module's own serial and description.
 */
#include "card_model.h"
#include "module_model.h"
#include "refusal.h"
#include "zorek_sim/control.h"

namespace sim {

namespace {

// refuse is expected not to return here, which is what lets CardModel::get and ModuleModel::get
// end without a return value.
[[noreturn]] void unknown_key(std::string_view key) {
    refuse(ZK_SIM_REFUSED, "the model has no key '%.*s'", static_cast<int>(key.size()), key.data());
}

// Interface 0 becomes "A", interface 1 becomes "B", and so on. Nothing bounds the index here, so
// past 'Z' the suffix runs into other characters.
std::string suffix(unsigned interface, const char* separator) {
    return std::string(separator) + static_cast<char>('A' + interface);
}

} // namespace

// Derived models pass the keys they do not know on to these, so any key left unhandled is refused
// with the same message.
void CardModel::set(std::string_view key, double) { unknown_key(key); }
double CardModel::get(std::string_view key) const { unknown_key(key); }
void ModuleModel::set(std::string_view key, double) { unknown_key(key); }
double ModuleModel::get(std::string_view key) const { unknown_key(key); }

// Only the first option in iteration order is named in the refusal; the others go unreported.
void reject_options(const Options& options, const char* model) {
    if (!options.empty())
        refuse(ZK_SIM_REFUSED, "unknown option '%s' of model %s", options.begin()->first.c_str(), model);
}

// A module with one interface keeps its own serial. Otherwise serial "Z1" gives "Z1A", "Z1B", and
// so on.
std::string ModuleModel::interface_serial(unsigned interface, const std::string& module_serial) const {
    return interface_count() == 1 ? module_serial : module_serial + suffix(interface, "");
}

// The same rule as for serials, except the letter follows a space: "Zorek Loopback B".
std::string ModuleModel::interface_description(unsigned interface, const std::string& module_description) const {
    return interface_count() == 1 ? module_description : module_description + suffix(interface, " ");
}

} // namespace sim
