// Device and library-wide parameters.
#include "api/export_shell.h"

using namespace export_shell;

ZK_EXPORT int Zk_Get_Parameters(unsigned int handle, unsigned int id, double* number, char* text, int* type) {
    // Library-wide ids are answered here whatever the handle.
    if (id >= static_cast<unsigned int>(first_library_parameter))
        return library_call("Zk_Get_Parameters",
                            [&](LibraryContext& c) { c.library.get_parameter(handle, id, number, text, type); });
    return device_call(
        "Zk_Get_Parameters", handle,
        [&](ZorekLyn36Slave& s) { return s.Zk_Get_Parameters(handle, id, number, text, type); },
        [&](Lyn36Library& l) { l.get_parameter(handle, id, number, text, type); });
}

ZK_EXPORT int Zk_Set_Parameters(unsigned int handle, unsigned int id, double number, const char* text, int type,
                                int save) {
    if (id < static_cast<unsigned int>(first_library_parameter))
        return device_call(
            "Zk_Set_Parameters", handle,
            [&](ZorekLyn36Slave& s) { return s.Zk_Set_Parameters(handle, id, number, text, type, save); },
            [&](Lyn36Library& l) { l.set_parameter(handle, id, number, text, type, save); });

    return library_call("Zk_Set_Parameters", [&](LibraryContext& c) {
        // Sub-drivers follow a library-wide change first, never saving it.
        if (!c.is_slave) {
            for (auto& [family, subdriver] : c.subdrivers)
                if (subdriver->loaded()) subdriver->Zk_Set_Parameters(handle, id, number, text, type, 0);
        }
        c.library.set_parameter(handle, id, number, text, type, save);
    });
}
