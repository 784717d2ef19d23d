// Exports answered by the library itself: lists, information, versions,
// opening by alias, the administration program and the sub-driver entry.
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "api/administration_program.h"
#include "api/export_shell.h"
#include "core/text.h"
#include "core/translations.h"
#include "core/utilities.h"
#include "gui/devices/display_probe.h"

using namespace export_shell;

ZK_EXPORT int Zk_Init_Driver(unsigned int* handle, const char* name) {
    return staged_library_call("Zk_Init_Driver", [&](LibraryContext& c) -> int {
        require(handle);
        require(name);
        Lyn36Library& library = c.library;
        // Opens of one alias take turns: an open device is closed first, and
        // the open waits until no close of its device or of its hardware runs.
        // Every close and every wait happens with the library lock released.
        for (;;) {
            ZorekLyn36Slave* subdriver = nullptr;
            OwnedDevice busy;
            DeviceWait waiting;
            {
                ClosingDevices closing; // closed once the lock below is released
                std::lock_guard lock(library.mutex());
                library.reload_configuration(closing);
                ConfiguredDevice* entry = library.find_entry_by_name(name);
                if (!entry) throw Error(6);
                subdriver = c.find_subdriver(entry->device_type);
                if (!subdriver) {
                    busy = library.closing_device_of(*entry);
                    // Registered under the lock, so that the close cannot end unseen.
                    if (busy) waiting = DeviceWait(busy.get());
                    else library.take_out_of_service(*entry, closing);
                    if (!busy && closing.empty()) {
                        library.open_device(*entry, name);
                        *handle = static_cast<unsigned int>(entry->id);
                        return 0;
                    }
                }
            }
            if (subdriver) {
                // The copy may close a device of its own, whose callback may
                // be waiting for this library's lock.
                const int result = subdriver->Zk_Init_Driver(handle, name);
                if (result == 0) c.record_subdriver_handle(*handle, subdriver);
                return result;
            }
            if (busy) busy->wait_until_closed();
        }
    });
}

ZK_EXPORT int Zk_Get_Number_Of_Devices(unsigned int* count) {
    return staged_library_call("Zk_Get_Number_Of_Devices", [&](LibraryContext& c) {
        require(count);
        ClosingDevices closing; // closed once the lock below is released
        std::lock_guard lock(c.library.mutex());
        c.library.reload_configuration(closing);
        unsigned int aliases = 0;
        for (const auto& entry : c.library.device_entries()) aliases += static_cast<unsigned int>(entry->aliases.size());
        *count = aliases;
    });
}

ZK_EXPORT int Zk_Get_DeviceName(char* name, int index) {
    return library_call("Zk_Get_DeviceName", [&](LibraryContext& c) {
        require(name);
        int position = 0;
        for (const auto& entry : c.library.device_entries()) {
            for (const auto& alias : entry->aliases) {
                if (position++ != index) continue;
                std::memset(name, 0, ZK_TEXT_SIZE);
                copy_utf8_bounded(name, ZK_TEXT_SIZE, alias.first.c_str());
                return;
            }
        }
        throw Error(5, "device does not exist");
    });
}

ZK_EXPORT int Zk_Get_Number_Of_Types(int* count) {
    return library_call("Zk_Get_Number_Of_Types", [&](LibraryContext& c) {
        require(count) = c.library.known_type_count();
    });
}

ZK_EXPORT int Zk_Get_DeviceType(char* name, unsigned int index) {
    constexpr int wrong_index = 5;
    const ContextCall context;
    // An index past the list is answered with the bare code and records nothing.
    if (context && index >= static_cast<unsigned int>(context->library.known_type_count())) return wrong_index;
    return library_call("Zk_Get_DeviceType", [&](LibraryContext& c) {
        require(name);
        copy_utf8_bounded(name, ZK_TEXT_SIZE, c.library.known_type_name(static_cast<int>(index)).c_str());
    });
}

ZK_EXPORT int Zk_Get_Info_DeviceName(const char* name, int what, double* number, char* text, int* type) {
    return library_call("Zk_Get_Info_DeviceName", [&](LibraryContext& c) {
        require(name);
        // The outputs the item answers in are checked before anything is looked up.
        switch (what) {
        case Lyn36Library::info_type_name:
        case Lyn36Library::info_serial_number:
            require(text);
            require(type);
            break;
        case Lyn36Library::info_state:
            require(number);
            require(type);
            break;
        default:
            break;
        }
        c.library.device_name_info(name, what, number, text, type);
    });
}

ZK_EXPORT int Zk_Get_Info_DeviceType(const char* type_name, int what, double* number, char* text, int* type) {
    return library_call("Zk_Get_Info_DeviceType", [&](LibraryContext& c) {
        require(type_name);
        if (!type) throw Error(10, "type_of_result");
        for (int i = 0; i < c.library.known_type_count(); ++i) {
            if (c.library.known_type_name(i) != type_name) continue;
            c.library.known_type(i).get_info(what, number, text, type);
            return;
        }
        throw Error(6);
    });
}

ZK_EXPORT int Zk_Driver_Version(int* library_version_out, int* driver_version_out, unsigned int select) {
    return library_call("Zk_Driver_Version", [&](LibraryContext& c) {
        c.library.driver_version(require(library_version_out), require(driver_version_out), select);
    });
}

ZK_EXPORT int Zk_Get_ErrorMessage(unsigned int code, char* function, char* message) {
    try {
        if (const ContextCall context; context)
            context->library.last_error.decode(code, function, message, ZK_TEXT_SIZE);
        else
            decode_error(LastErrorRecord{}, code, function, message, ZK_TEXT_SIZE);
    } catch (...) {
    }
    return 0;
}

ZK_EXPORT int Zk_Visual_Administrate(void) {
    constexpr int program_not_found = 904;
    constexpr int no_display = 3;
    return library_call("Zk_Visual_Administrate", [&](LibraryContext&) {
        // The program would only print this on its own standard error and end.
        const std::string problem = display_problem(display_request(0, nullptr), translate_message);
        if (!problem.empty()) throw Error(no_display, "%s", problem.c_str());
        const std::string program = find_administration_program();
        if (program.empty() || !start_process(program.c_str())) throw Error(program_not_found);
    });
}

ZK_EXPORT int Zk_Test(int, char* text) {
    if (text) {
        const std::string message =
            printf_to_string(translate_message("not implemented in version %i.%i"), library_version / 100,
                             library_version % 100);
        utf8_to_cp1250(text, ZK_TEXT_SIZE, message.c_str());
    }
    return 0;
}

extern "C" ZK_API void* library_slave(int handle_base) {
    const ContextCall context;
    if (!context) return nullptr;
    context->is_slave = true;
    context->library.handle_base = handle_base;
    return &*context;
}
