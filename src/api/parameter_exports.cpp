// Device and library-wide parameters.
#include "api/export_shell.h"
#include "core/text.h"
#include "core/translations.h"

using namespace export_shell;

namespace {
constexpr int wrong_values = 7;
} // namespace

ZK_EXPORT int Zk_Get_Parameters(unsigned int handle, unsigned int id, double* number, char* text, int* type) {
    // Library-wide ids are answered here whatever the handle.
    if (id >= static_cast<unsigned int>(first_library_parameter))
        return library_call("Zk_Get_Parameters", [&](LibraryContext& c) {
            require(type);
            c.library.get_parameter(handle, id, number, text, type);
        });
    return device_call(
        "Zk_Get_Parameters", handle,
        [&](ZorekLyn36Slave& s) { return s.Zk_Get_Parameters(handle, id, number, text, type); },
        [&](HandleDevice& device) {
            require(type);
            device().get_parameter(static_cast<int>(id), number, text, type);
        });
}

ZK_EXPORT int Zk_Set_Parameters(unsigned int handle, unsigned int id, double number, const char* text, int type,
                                int save) {
    // A text is needed whenever the type says one is given, and it is stored
    // as UTF-8: other bytes would not come back as they went in.
    auto check_text = [&] {
        if (!(type & parameter_has_text)) return;
        if (!text) throw Error(10);
        if (!is_valid_utf8(text)) throw Error(wrong_values, "%s", translate_message("text is not UTF-8"));
    };
    if (id < static_cast<unsigned int>(first_library_parameter))
        return entry_call(
            "Zk_Set_Parameters", handle,
            [&](ZorekLyn36Slave& s) { return s.Zk_Set_Parameters(handle, id, number, text, type, save); },
            [&](Lyn36Library& l) {
                check_text();
                l.set_parameter(handle, id, number, text, type, save);
            });

    return library_call("Zk_Set_Parameters", [&](LibraryContext& c) {
        check_text();
        // Sub-drivers follow a library-wide change first, never saving it.
        if (!c.is_slave) {
            for (auto& [family, subdriver] : c.subdrivers)
                if (subdriver->loaded()) subdriver->Zk_Set_Parameters(handle, id, number, text, type, 0);
        }
        c.library.set_parameter(handle, id, number, text, type, save);
    });
}
