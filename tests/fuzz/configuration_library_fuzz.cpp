// A YAML document as the library loads it from the user's scope: bounded,
// and whatever it holds, every alias the entries list opens by its listed
// name and the library parameters are ones a set would take.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <set>
#include <string>

#include "core/configuration.h"
#include "core/configuration_storage.h"
#include "core/error.h"
#include "core/lyn36_library.h"
#include "core/text.h"
#include "devices/buses.h"
#include "fuzz_support.h"
#include "zorek_lyn36.h"

namespace {

constexpr int configuration_error = 903;

// Hands out the document under test as the per-user scope's, selecting itself.
class DocumentUnderTest : public ConfigurationStorage {
public:
    std::optional<std::string> read(int scope) override {
        if (scope == per_user_scope) return text;
        return std::nullopt;
    }
    void write(int, std::string_view) override { fuzz::fail("a load wrote the configuration"); }
    std::string text;
};

struct Library {
    DocumentUnderTest storage;
    Configuration configuration{&storage};
    Lyn36Library library{&configuration, make_buses()};
};

Library& library() {
    static Library* const instance = new Library; // one per process: building the types is slow
    return *instance;
}

void check_entries(Lyn36Library& library) {
    std::set<std::string> listed;
    for (const auto& entry : library.device_entries()) {
        for (const auto& [name, parameters] : entry->aliases) {
            char copy[ZK_TEXT_SIZE];
            copy_utf8_bounded(copy, sizeof copy, name.c_str());
            fuzz::require(name == copy, "a listed alias name is not what Zk_Get_DeviceName gives");
            fuzz::require(library.find_entry_by_name(copy) == entry.get(), "a listed alias opens another device");
            fuzz::require(listed.insert(name).second, "an alias name is listed twice");
        }
    }
    const ParameterMap& parameters = library.library_parameter_map();
    const Parameter& language = parameters.at(language_parameter);
    fuzz::require(language.type == parameter_has_number && std::isfinite(language.num) && language.num > -1 &&
                      language.num < 2,
                  "parameter 350 holds what a set refuses");
    fuzz::require(parameters.at(language_count_parameter).num == 2, "parameter 400 was taken from the file");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::send_the_log_nowhere();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Library& under_test = library();
    under_test.storage.text.assign(reinterpret_cast<const char*>(data), size);
    try {
        under_test.library.reload_configuration();
    } catch (const Error& e) {
        fuzz::require(e.code() == configuration_error, "a document was refused with another error than 903");
    }
    check_entries(under_test.library);
    return 0;
}
