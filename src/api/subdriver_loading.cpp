// Finding and loading the sub-drivers of a master library.
#include <exception>
#include <unistd.h>

#include "api/library_context.h"
#include "api/subdriver_family.h"
#include "core/file_logger.h"

namespace {

constexpr int handle_base_step = 1000;

// Loads binding when its file exists; gives why a present file is not used
// ("" when it is used or absent).
std::string try_to_load(ZorekLyn36Slave& binding, int handle_base) {
    if (access(binding.path().c_str(), F_OK) != 0) return {};
    try {
        binding.load();
    } catch (const std::exception&) {
        // The failure names the missing function; kept by the binding.
    }
    if (!binding.loaded()) return binding.failure();
    // A link to this library hands back this library itself: it must not be
    // its own sub-driver.
    if (binding.library_slave_function() == &library_slave) {
        binding.unload();
        return "the master itself";
    }
    if (!binding.library_slave(handle_base)) {
        binding.unload();
        return "no context";
    }
    return {};
}

// A copy starts in its default language: it is given the one chosen here,
// unsaved, as later changes reach it.
void take_language(Lyn36Library& library, const std::string& family, ZorekLyn36Slave& binding) {
    const ParameterMap& parameters = library.library_parameter_map();
    const auto language = parameters.find(language_parameter);
    if (language == parameters.end()) return;
    const int result =
        binding.Zk_Set_Parameters(0, language_parameter, language->second.num, nullptr, parameter_has_number, 0);
    if (result != 0) main_log().log("subdrv %s: language not taken (%d)", family.c_str(), result);
}

} // namespace

ZorekLyn36Slave& LibraryContext::load_subdriver(const std::string& type_name, int handle_base) {
    const std::string family = subdriver_family(type_name);
    if (auto found = subdrivers.find(family); found != subdrivers.end()) return *found->second;
    main_log().log("loading subdrv %s", family.c_str());
    auto binding = std::make_unique<ZorekLyn36Slave>(family, library_directory, &library.last_error);
    const std::string reason = library_directory.empty() ? std::string() : try_to_load(*binding, handle_base);
    if (!reason.empty()) main_log().log("subdrv %s: %s", family.c_str(), reason.c_str());
    main_log().log("status: %s", binding->loaded() ? "ok" : "not loaded");
    if (binding->loaded()) take_language(library, family, *binding);
    return *subdrivers.emplace(family, std::move(binding)).first->second;
}

void LibraryContext::scan_subdrivers() {
    bool copy_loaded = false;
    for (int k = 0; k < library.known_type_count(); ++k)
        copy_loaded = load_subdriver(library.known_type_name(k), (k + 1) * handle_base_step).loaded() || copy_loaded;
    subdrivers_scanned = true;
    if (copy_loaded) detach_before_loaded_copies();
}

ZorekLyn36Slave* LibraryContext::find_subdriver(const std::string& type_name) {
    if (is_slave) return nullptr;
    if (!subdrivers_scanned) scan_subdrivers();
    auto found = subdrivers.find(subdriver_family(type_name));
    return found != subdrivers.end() && found->second->loaded() ? found->second.get() : nullptr;
}
